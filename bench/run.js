#!/usr/bin/env node
// `make bench`: generates the archives, measures the page in the application's WebKitGTK
// web view (on an Xvfb display of its own) and in headless Chromium, with a stand-in for the
// application's service object and without it (the portable edition), prints one table and
// writes bench/results.json.
//
//   node bench/run.js [--build DIR] [--sizes 1,10,100] [--one-line 200000] [--rich 600]
//                     [--runs 3] [--engines webkit,chromium] [--convert 500] [--library 1000]
//                     [--bad-input] [--out bench/results.json]
//
// --sizes are realistic archives in megabytes; --one-line gives archives of that many
// one-line turns; --rich gives the workspace's export of that many chunks with 30
// attachments and a 2 MB image (0 for none of either); --engines takes webkit, chromium
// (both Chromium editions), chromium-service and chromium-portable; --convert is how many
// archives of 1 MB the command-line converter and the page each convert (0 for none;
// bench/convert.js); --library is how many archives the library's index is measured over (0 for
// none; bench/library.js). --bad-input measures only the archives far beyond real ones.
'use strict';

const { execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {
  writeArchive, writeOneLineArchive, writeRichArchive, writeLongMessageArchive, writeManyLinesArchive, writeImagesArchive,
  writeNestedAnswerArchive, writeTypesetBadInputArchive, TYPESET_BAD_INPUT,
} = require('./generate-archive');
const { ChromiumEngine } = require('./chromium');
const { startDisplay, webkitEnvironment } = require('./display');
const { WebKitEngine } = require('./webkit');
const { HostProcess } = require('./webkit-host');
const { importRun, typesetRun, badInputRun, markdownScalingRun, pause } = require('./scenario');
const { measureFind, FIND_ROWS } = require('./find');
const { runConversion, formatConversion } = require('./convert');
const { runLibrary } = require('./library');
const report = require('./report');

const SEED = 20261215;
// Each engine's key in the results and its name in the table. Only the portable edition
// measures the export builds and the Markdown parser, which do not depend on the service.
const ENGINES = {
  webkit: { key: 'webkit', name: 'WebKitGTK' },
  'chromium-service': { key: 'chromiumService', name: 'Chromium + service', service: true, extras: false },
  'chromium-portable': { key: 'chromium', name: 'Chromium portable', service: false, extras: true },
};
// The bad input's archives and their one-line turns.
const HUGE_TURNS = 1_000_000;
const SCALING_SIZES = [2, 20];
const IDLE_SETTLE_MS = 3000;

function options(argv) {
  const settings = {
    build: path.join(__dirname, '..', 'build'),
    sizes: [1, 10, 100],
    oneLine: [200000],
    rich: [600],
    runs: 3,
    engines: ['webkit', 'chromium-service', 'chromium-portable'],
    convert: 500,
    library: 1000,
    badInput: false,
    out: path.join(__dirname, 'results.json'),
  };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (name === '--bad-input') {
      settings.badInput = true;
      i -= 1;
    } else if (name === '--build') settings.build = path.resolve(value);
    else if (name === '--sizes') settings.sizes = value.split(',').map(Number);
    else if (name === '--one-line') settings.oneLine = value.split(',').map(Number).filter(turns => turns > 0);
    else if (name === '--rich') settings.rich = value.split(',').map(Number).filter(chunks => chunks > 0);
    else if (name === '--runs') settings.runs = Number(value);
    else if (name === '--engines') settings.engines = value.split(',').flatMap(engine => (engine === 'chromium' ? ['chromium-service', 'chromium-portable'] : [engine]));
    else if (name === '--convert') settings.convert = Number(value);
    else if (name === '--library') settings.library = Number(value);
    else if (name === '--out') settings.out = path.resolve(value);
    else throw new Error(`unknown option ${name}`);
  }
  if (!(settings.runs >= 1)) throw new Error('--runs needs a number');
  if (!(settings.convert >= 0)) throw new Error('--convert needs a number');
  if (!(settings.library >= 0)) throw new Error('--library needs a number');
  const unknown = settings.engines.filter(engine => !ENGINES[engine]);
  if (unknown.length > 0) throw new Error(`unknown engine ${unknown.join(', ')}`);
  settings.pageDir = embeddedPageDir(settings.build);
  return settings;
}

// Both engines must see the same page: Chromium loads the folder that the build
// compiled into the benchmark host (normally the build's page/, which scripts/build-page writes).
function embeddedPageDir(build) {
  const cache = path.join(build, 'CMakeCache.txt');
  const setting = fs.existsSync(cache) && /^QM_PAGE_DIR:PATH=(.*)$/m.exec(fs.readFileSync(cache, 'utf8'));
  return setting ? setting[1] : path.join(build, 'page');
}

function pageDigest(pageDir) {
  const text = fs.readFileSync(path.join(pageDir, 'index.html'));
  return crypto.createHash('sha256').update(text).digest('hex').slice(0, 12);
}

function log(message) {
  process.stderr.write(`[bench ${new Date().toISOString().slice(11, 19)}] ${message}\n`);
}

// An import is cut off after this long and reported as "> limit"; one that took longer
// than ENOUGH is far beyond every target, so the size gets no further runs. Both keep the
// whole benchmark within its time even when the page is at its slowest. The memory after
// the 100 MB import is a figure of its own, so that import may go on for up to three
// minutes before it is cut off.
function importLimit(archive) {
  const least = archive.megabytes === 100 && !archive.oneLine ? 180_000 : 60_000;
  return floorMs => Math.max(least, 60 * floorMs);
}

function enoughRuns(sample) {
  return sample.timedOut || sample.failed || sample.importMs > Math.max(30_000, 25 * sample.floorMs);
}

// Start-ups are short and vary more than the rest, so they get a few more runs.
const STARTUP_RUNS = 5;

// Archives are kept between runs, named after the generator's own text so a changed
// generator makes new ones. Each is listed under the label the table shows; those marked
// typesetOnly are measured in the typeset reading mode alone.
function archives(sizes, oneLine, rich = [], badInput = false) {
  const generator = fs.readFileSync(path.join(__dirname, 'generate-archive.js'));
  const version = crypto.createHash('sha256').update(generator).digest('hex').slice(0, 12);
  const folder = path.join(os.tmpdir(), 'quillmark-bench-archives');
  fs.mkdirSync(folder, { recursive: true });
  const wanted = [
    ...sizes.map(megabytes => ({ label: `${megabytes} MB`, name: `archive-${megabytes}MB-${SEED}`, megabytes, oneLine: false,
      write: file => writeArchive(megabytes, file, SEED) })),
    ...oneLine.map(turns => ({ label: `${turns} one-line turns`, name: `one-line-${turns}`, oneLine: true, turns,
      write: file => writeOneLineArchive(turns, file) })),
    ...rich.map(chunks => ({ label: `${chunks} chunks, 30 attachments, a 2 MB image`, name: `rich-${chunks}-${SEED}`, oneLine: false, rich: true,
      write: file => writeRichArchive(chunks, file, SEED) })),
    ...(badInput ? badInputArchives() : [NESTED_ANSWER]),
  ];
  const made = {};
  for (const archive of wanted) {
    const file = path.join(folder, `${archive.name}-${version}.json`);
    if (!fs.existsSync(file)) {
      log(`generating the archive of ${archive.label}`);
      const partial = `${file}.partial`;
      archive.write(partial);
      fs.renameSync(partial, file);
    }
    const bytes = fs.statSync(file).size;
    made[archive.label] = {
      path: file, bytes, megabytes: archive.megabytes ?? bytes / 1024 / 1024, oneLine: archive.oneLine, turns: archive.turns, rich: Boolean(archive.rich),
      ...(archive.kind ? { kind: archive.kind, findText: archive.findText } : {}),
      typesetOnly: Boolean(archive.typesetOnly),
    };
  }
  return made;
}

// Far beyond what people keep: reported, not held to the table's targets but the frame's.
function badInputArchives() {
  return [
    { label: `${HUGE_TURNS} one-line turns`, name: `one-line-${HUGE_TURNS}`, oneLine: true, turns: HUGE_TURNS, kind: 'huge',
      findText: String(HUGE_TURNS - 1), write: file => writeOneLineArchive(HUGE_TURNS, file) },
    { label: 'one message of 5 MB', name: `long-message-5MB-${SEED}`, kind: 'heavy',
      write: file => writeLongMessageArchive(5, file, SEED) },
    { label: 'one message of 100,000 lines', name: `many-lines-100000-${SEED}`, kind: 'heavy',
      write: file => writeManyLinesArchive(100_000, file, SEED) },
    { label: '30 images of 2 MB', name: `images-30x2MB-${SEED}`, kind: 'heavy',
      write: file => writeImagesArchive(30, 2, file, SEED) },
    // What only the typeset renderer reads as more than text.
    ...Object.keys(TYPESET_BAD_INPUT).map((label, i) => ({ label, name: `typeset-bad-${i}-${SEED}`, kind: 'heavy', typesetOnly: true,
      write: file => writeTypesetBadInputArchive(label, file, SEED) })),
  ];
}

// The typeset mode's hardest realistic message: the preview may build it in pieces, and no
// frame may be long while it comes into view.
const NESTED_ANSWER = { label: 'a 1 MB answer of nested lists and tables', name: `nested-answer-1MB-${SEED}`, typesetOnly: true,
  write: file => writeNestedAnswerArchive(1, file, SEED) };
const NESTED_ANSWER_LIMIT_MS = 120_000;

const shownMs = ms => (ms === null || ms === undefined ? 'n/a' : `${ms.toFixed(0)} ms`);

async function measureImports(engine, name, settings, files, extras = true) {
  const sizes = {};
  for (const [label, archive] of Object.entries(files)) {
    if (archive.typesetOnly) continue;
    const samples = [];
    for (let run = 1; run <= settings.runs; run++) {
      let sample;
      try {
        sample = await importRun(engine, archive, importLimit(archive), { extras });
        log(`${name} ${label} run ${run}: floor ${shownMs(sample.floorMs)}, import ${
          sample.timedOut ? 'cut off' : `${shownMs(sample.importMs)}, scroll frames p99 ${shownMs(sample.p99ScrollFrameMs)}, longest ${shownMs(sample.longestScrollFrameMs)}, End ${
            shownMs(sample.endKeyMs)}, Home ${shownMs(sample.homeKeyMs)}, thumb ${shownMs(sample.thumbDragMs)}, copy ${shownMs(sample.copyMs)} (longest frame ${shownMs(sample.copyFrameMs)})`}${
          sample.cutOff ? `; the rest n/a: ${sample.cutOff}` : ''}`);
      } catch (error) {
        // A page that fails (the web process running out of memory, say) misses its
        // targets; the other sizes are still measured.
        sample = { bytes: archive.bytes, failed: String(error.message || error).slice(0, 300), importMs: Infinity };
        log(`${name} ${label} run ${run} failed: ${sample.failed}`);
      }
      if (!sample.failed && !sample.timedOut) sample.typeset = await measureTypeset(engine, `${name} ${label} run ${run}`, archive, importLimit(archive)(sample.floorMs), extras);
      samples.push(sample);
      if (enoughRuns(sample)) break;
    }
    sizes[label] = { megabytes: archive.megabytes, oneLine: archive.oneLine, turns: archive.turns, rich: archive.rich, samples, ...report.summariseImports(samples) };
  }
  return sizes;
}

// The run's archive again, in the typeset reading mode, right after it was measured as written.
async function measureTypeset(engine, name, archive, importLimitMs, extras) {
  try {
    const sample = await typesetRun(engine, archive, importLimitMs, { extras });
    log(`${name}, typeset: import ${sample.timedOut ? 'cut off' : `${shownMs(sample.importMs)}, scroll frames p99 ${
      shownMs(sample.p99ScrollFrameMs)}, longest ${shownMs(sample.longestScrollFrameMs)}${extras ? `, offline document ${shownMs(sample.offlineDocumentMs)}` : ''}`}${
      sample.cutOff ? `; the rest n/a: ${sample.cutOff}` : ''}`);
    return sample;
  } catch (error) {
    const failed = String(error.message || error).slice(0, 300);
    log(`${name}, typeset, failed: ${failed}`);
    return { bytes: archive.bytes, failed, importMs: Infinity };
  }
}

// The archives measured in the typeset mode alone, `runs` times each.
async function measureTypesetOnly(engine, name, settings, files) {
  const measured = {};
  for (const [label, archive] of Object.entries(files)) {
    if (!archive.typesetOnly) continue;
    const samples = [];
    for (let run = 1; run <= settings.runs; run++) {
      const sample = await measureTypeset(engine, `${name} ${label} run ${run}`, archive, NESTED_ANSWER_LIMIT_MS, false);
      samples.push(sample);
      if (sample.failed || sample.timedOut) break;
    }
    measured[label] = { samples, ...report.summariseTypesetOnly(samples) };
  }
  return measured;
}

async function measureScaling(engine, name, settings) {
  const samples = [];
  for (let run = 1; run <= settings.runs; run++) {
    const sample = await markdownScalingRun(engine, ...SCALING_SIZES);
    const shown = ms => (ms === null ? 'n/a' : `${ms.toFixed(0)} ms`);
    log(`${name} parseMiniMarkdown adversarial run ${run}: ${SCALING_SIZES[0]} MB ${shown(sample.smallMs)}, ${
      SCALING_SIZES[1]} MB ${shown(sample.largeMs)}`);
    samples.push(sample);
  }
  return { samples, ...report.summariseScaling(samples) };
}

// The archives far beyond real ones, each `runs` times in a fresh page, as written and then
// typeset (those only the typeset renderer reads as more than text: typeset only).
async function measureBadInput(engine, name, settings, files) {
  const archivesMeasured = {};
  for (const [label, archive] of Object.entries(files)) {
    const measured = { kind: archive.kind, typesetOnly: archive.typesetOnly };
    for (const mode of archive.typesetOnly ? ['typeset'] : ['raw', 'typeset']) {
      const samples = [];
      for (let run = 1; run <= settings.runs; run++) {
        let sample;
        try {
          sample = await badInputRun(engine, archive, archive, mode);
          log(`${name} ${label} ${mode} run ${run}: import ${shownMs(sample.importMs)}${archive.kind === 'heavy'
            ? `, longest scroll frame ${shownMs(sample.longestScrollFrameMs)}`
            : `, End ${shownMs(sample.endKeyMs)}, find ${shownMs(sample.findMs)}, documents ${shownMs(sample.markdownDocumentMs)} and ${
              shownMs(sample.offlineDocumentMs)}`}${sample.cutOff.length > 0 ? `; n/a: ${sample.cutOff.join('; ')}` : ''}`);
        } catch (error) {
          sample = { bytes: archive.bytes, failed: String(error.message || error).slice(0, 300) };
          log(`${name} ${label} ${mode} run ${run} failed: ${sample.failed}`);
        }
        samples.push(sample);
        if (sample.failed) break;
      }
      measured[mode] = { samples, ...report.summariseBadInput(samples) };
    }
    archivesMeasured[label] = measured;
  }
  return archivesMeasured;
}

async function runChromium(settings, files, { service, extras, name }) {
  const engine = await ChromiumEngine.launch(path.join(settings.pageDir, 'index.html'), { service });
  try {
    const result = { version: engine.version, service };
    if (settings.badInput) {
      result.badInput = await measureBadInput(engine, name, settings, files);
      return result;
    }
    result.sizes = await measureImports(engine, name, settings, files, extras);
    result.typesetOnly = await measureTypesetOnly(engine, name, settings, files);
    if (extras) result.scaling = await measureScaling(engine, name, settings);
    return result;
  } finally {
    await engine.shutdown();
  }
}

// One start of the application and one of the minimal window, each left idle for the
// same time before its memory is read.
async function startupPair(executables, env) {
  const pair = {};
  for (const [key, executable] of Object.entries(executables)) {
    const host = new HostProcess(executable, env);
    try {
      const startupMs = await host.startupMs();
      await pause(IDLE_SETTLE_MS);
      const memory = host.memory();
      pair[key] = { startupMs, idleBytes: memory.bytes, processes: memory.processes };
    } finally {
      await host.quit();
    }
  }
  return pair;
}

function strippedSize(executable) {
  const copy = path.join(os.tmpdir(), `quillmark-reader-stripped-${process.pid}`);
  try {
    execFileSync('strip', ['-o', copy, executable]);
    return fs.statSync(copy).size;
  } finally {
    fs.rmSync(copy, { force: true });
  }
}

async function runWebKit(settings, files) {
  const executables = {
    app: path.join(settings.build, 'bench', 'native', 'quillmark-bench-host'),
    minimal: path.join(settings.build, 'bench', 'native', 'quillmark-bench-minimal'),
  };
  const shipped = path.join(settings.build, 'native', 'quillmark-reader');
  for (const file of [...Object.values(executables), shipped]) {
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: build it first (make bench does)`);
  }
  const screen = await startDisplay();
  const { env, home } = webkitEnvironment(screen.display);
  try {
    const result = { version: execFileSync('pkg-config', ['--modversion', 'webkitgtk-6.0']).toString().trim() };
    const engine = new WebKitEngine(executables.app, env);
    if (settings.badInput) {
      result.badInput = await measureBadInput(engine, 'webkit', settings, files);
      return result;
    }
    // The first start fills the disk cache and makes the profile folders; not counted.
    await startupPair(executables, env);
    const startups = [];
    for (let run = 1; run <= Math.max(settings.runs, STARTUP_RUNS); run++) {
      const pair = await startupPair(executables, env);
      log(`webkit start-up run ${run}: application ${pair.app.startupMs.toFixed(0)} ms, minimal ${
        pair.minimal.startupMs.toFixed(0)} ms`);
      startups.push(pair);
    }
    result.startup = { samples: startups, ...report.summariseStartup(startups) };

    result.sizes = await measureImports(engine, 'webkit', settings, files);
    result.typesetOnly = await measureTypesetOnly(engine, 'webkit', settings, files);
    result.scaling = await measureScaling(engine, 'webkit', settings);
    result.find = await measureFind(engine, Object.values(archives([], [FIND_ROWS]))[0], env, settings.runs, log);
    result.executableBytes = strippedSize(shipped);
    return result;
  } finally {
    // The engine's helper processes may still be writing their caches for a moment.
    try {
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 500 });
    } catch (error) {
      log(`could not remove ${home}: ${error.message}`);
    }
    screen.stop();
  }
}

function machine() {
  return {
    cpus: os.cpus().length,
    cpuModel: os.cpus()[0] && os.cpus()[0].model,
    memoryBytes: os.totalmem(),
    loadAverage: os.loadavg(),
    node: process.version,
  };
}

async function main() {
  const settings = options(process.argv.slice(2));
  const started = Date.now();
  const before = machine();
  const files = settings.badInput
    ? archives([], [], [], true)
    : archives([...new Set(settings.sizes)], [...new Set(settings.oneLine)], [...new Set(settings.rich)]);
  const results = {
    date: new Date().toISOString(),
    settings: { ...settings, seed: SEED, scalingSizes: SCALING_SIZES },
    page: { dir: settings.pageDir, sha256: pageDigest(settings.pageDir) },
    archives: files,
    machineBefore: before,
  };
  for (const engine of settings.engines) {
    const { key, name, service, extras } = ENGINES[engine];
    log(`measuring in ${name}`);
    results[key] = engine === 'webkit'
      ? await runWebKit(settings, files)
      : await runChromium(settings, files, { service, extras, name });
  }
  if (settings.convert > 0 && !settings.badInput) {
    results.conversion = await runConversion({ ...settings, count: settings.convert });
  }
  if (settings.library > 0 && !settings.badInput) {
    log(`measuring the library's index over ${settings.library} archives`);
    results.library = await runLibrary({ build: settings.build, count: settings.library, runs: settings.runs });
  }
  results.machineAfter = machine();
  results.seconds = (Date.now() - started) / 1000;

  const rows = settings.engines.flatMap(engine => {
    const { key, name } = ENGINES[engine];
    return settings.badInput ? report.badInputRows(name, results[key]) : report.engineRows(name, results[key], settings.runs);
  });
  if (results.library) rows.push(...report.libraryRows(results.library));
  results.table = rows;
  const busy = Math.max(before.loadAverage[0], results.machineAfter.loadAverage[0]) > before.cpus * 0.5;
  results.machineBusy = busy;
  fs.writeFileSync(settings.out, `${JSON.stringify(results, (key, value) => (value === Infinity ? 'timeout' : value), 2)}\n`);

  console.log(report.formatTable(rows));
  console.log(`\n${rows.filter(entry => entry.result === 'met').length} targets met, ${
    rows.filter(entry => entry.result === 'missed').length} missed, ${
    rows.filter(entry => entry.result === 'n/a').length} not measurable; median of ${settings.runs} runs unless noted; ${
    results.seconds.toFixed(0)} s in all; load average ${before.loadAverage[0].toFixed(2)} before, ${
    results.machineAfter.loadAverage[0].toFixed(2)} after on ${before.cpus} cores${busy ? ' (the machine was busy)' : ''}.`);
  if (results.conversion) console.log(`\n${formatConversion(results.conversion)}`);
  console.log(`Results: ${path.relative(process.cwd(), settings.out)}`);
}

main().catch(error => {
  console.error(`bench: ${error.stack || error}`);
  process.exit(1);
});
