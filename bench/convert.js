#!/usr/bin/env node
// The command-line converter against the same work done through the page: COUNT
// archives of 1 MB each (the seeded generator's, one seed each), converted to both
// formats by one run of `quillmark-reader --to` per format with no display, and
// imported one after another into one page through its real file input, each followed
// by the two documents its export buttons build (Markdown, and the offline page from
// the preview). The saves themselves (a dialog each) are left out of both.
//
//   node bench/convert.js [--build DIR] [--count 500] [--engines chromium,webkit]
//
// WebKitGTK needs the benchmark host built (make bench builds it).
//
// `make bench` runs it after the page's figures (BENCH_ARGS="--convert COUNT", 0 for none).
'use strict';

const { spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { writeArchive } = require('./generate-archive');

const SEED = 20261215;

function log(message) {
  process.stderr.write(`[bench ${new Date().toISOString().slice(11, 19)}] ${message}\n`);
}

// Kept between runs like the other archives, named after the generator's text.
function convertArchives(count) {
  const generator = fs.readFileSync(path.join(__dirname, 'generate-archive.js'));
  const version = crypto.createHash('sha256').update(generator).digest('hex').slice(0, 12);
  const folder = path.join(os.tmpdir(), 'quillmark-bench-archives', `convert-1MB-${version}`);
  fs.mkdirSync(folder, { recursive: true });
  const files = [];
  for (let i = 0; i < count; i++) {
    const file = path.join(folder, `chat-${String(i).padStart(4, '0')}.json`);
    if (!fs.existsSync(file)) {
      if (i % 50 === 0) log(`generating the archives of 1 MB for the converter (${i}/${count})`);
      writeArchive(1, `${file}.partial`, SEED + i);
      fs.renameSync(`${file}.partial`, file);
    }
    files.push(file);
  }
  return files;
}

// One run of the shipped executable per format, every archive on its command line.
function measureCommandLine(executable, files) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmark-bench-converted-'));
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = {};
  try {
    for (const format of ['markdown', 'html']) {
      const started = process.hrtime.bigint();
      const run = spawnSync(executable, ['--to', format, '--force', '-o', out, '--', ...files], { env, encoding: 'utf8', maxBuffer: 1 << 26 });
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      if (run.status !== 0) throw new Error(`${executable} --to ${format} ended with ${run.status}: ${run.stderr.slice(-500)}`);
      result[format] = { ms, bytes: fs.readdirSync(out).filter(name => name.endsWith(format === 'html' ? '.html' : '.md'))
        .reduce((sum, name) => sum + fs.statSync(path.join(out, name)).size, 0) };
      log(`command line --to ${format}: ${files.length} archives in ${(ms / 1000).toFixed(1)} s`);
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
  result.totalMs = result.markdown.ms + result.html.ms;
  return result;
}

// The same archives through one page of `engine` (see scenario.js for what an engine
// offers): each import until its first rows are drawn, then both documents.
async function measurePage(engine, name, files) {
  await engine.open();
  try {
    await engine.call('afterNextFrame');
    const sums = { importMs: 0, markdownMs: 0, offlineMs: 0 };
    const started = process.hrtime.bigint();
    for (const [index, file] of files.entries()) {
      await engine.call('armImport');
      await engine.importFile(file);
      const outcome = await engine.call('waitForImport', [], 120_000);
      if (!outcome.ok) throw new Error(`the import of ${file} ended with "${outcome.status}"`);
      sums.importMs += outcome.ms;
      sums.markdownMs += (await engine.call('measureMarkdownDocument', [], 120_000)).ms;
      sums.offlineMs += (await engine.call('measureOfflineDocument', [], 300_000)).ms;
      if ((index + 1) % 50 === 0) log(`${name}: ${index + 1}/${files.length} archives imported and exported`);
    }
    const wallMs = Number(process.hrtime.bigint() - started) / 1e6;
    // The page's own clock: the import, plus the two documents.
    const pageMs = sums.importMs + sums.markdownMs + sums.offlineMs;
    log(`${name}: ${files.length} imports and exports in ${(pageMs / 1000).toFixed(1)} s of the page's time, ${(wallMs / 1000).toFixed(1)} s in all`);
    await engine.close();
    return { ...sums, pageMs, wallMs };
  } catch (error) {
    await engine.abandon();
    throw error;
  }
}

// A page that fails (WebKitGTK's web process crashing in the software renderer, say) is
// reported as failed, and the rest of the bench is still measured.
async function measurePageOrFailure(engine, name, files) {
  try {
    return await measurePage(engine, name, files);
  } catch (error) {
    const failed = String(error.message || error).slice(0, 300);
    log(`${name}: the conversion failed: ${failed}`);
    return { failed };
  }
}

async function measureConversion({ build, count, engines, pageDir, webkit }) {
  const files = convertArchives(count);
  const result = { count, megabytesEach: 1, commandLine: measureCommandLine(path.join(build, 'native', 'quillmark-reader'), files) };
  // The portable edition: the documents do not depend on the service object.
  if (engines.some(engine => engine.startsWith('chromium'))) {
    const { ChromiumEngine } = require('./chromium');
    const engine = await ChromiumEngine.launch(path.join(pageDir, 'index.html'));
    try {
      result.chromium = await measurePageOrFailure(engine, 'chromium', files);
    } finally {
      await engine.shutdown();
    }
  }
  if (engines.includes('webkit') && webkit) result.webkit = await measurePageOrFailure(webkit(), 'webkit', files);
  return result;
}

// The whole figure; WebKitGTK runs on a display and in profile folders of its own.
async function runConversion({ build, count, engines, pageDir }) {
  let screen = null;
  let profile = null;
  try {
    let webkit = null;
    if (engines.includes('webkit')) {
      const { startDisplay, webkitEnvironment } = require('./display');
      const { WebKitEngine } = require('./webkit');
      screen = await startDisplay();
      profile = webkitEnvironment(screen.display);
      webkit = () => new WebKitEngine(path.join(build, 'bench', 'native', 'quillmark-bench-host'), profile.env);
    }
    return await measureConversion({ build, count, engines, pageDir, webkit });
  } finally {
    if (profile) fs.rmSync(profile.home, { recursive: true, force: true, maxRetries: 5, retryDelay: 500 });
    if (screen) screen.stop();
  }
}

function formatConversion(result) {
  const seconds = ms => `${(ms / 1000).toFixed(1)} s`;
  const perArchive = ms => `${(ms / result.count).toFixed(0)} ms`;
  const lines = [`${result.count} archives of 1 MB, both formats | total | per archive`,
    `command line, --to markdown | ${seconds(result.commandLine.markdown.ms)} | ${perArchive(result.commandLine.markdown.ms)}`,
    `command line, --to html | ${seconds(result.commandLine.html.ms)} | ${perArchive(result.commandLine.html.ms)}`,
    `command line, both | ${seconds(result.commandLine.totalMs)} | ${perArchive(result.commandLine.totalMs)}`];
  for (const [name, page] of [['Chromium', result.chromium], ['WebKitGTK', result.webkit]]) {
    if (!page) continue;
    if (page.failed) {
      lines.push(`${name} page | failed: ${page.failed} |`);
      continue;
    }
    lines.push(`${name} page: import until the first rows are drawn, then both documents | ${seconds(page.pageMs)} | ${perArchive(page.pageMs)}`);
    lines.push(`${name} page: the same with the driver's calls between | ${seconds(page.wallMs)} | ${perArchive(page.wallMs)}`);
    lines.push(`${name} page / command line | ${(page.pageMs / result.commandLine.totalMs).toFixed(2)}× |`);
  }
  return lines.join('\n');
}

module.exports = { runConversion, formatConversion };

if (require.main === module) {
  const settings = { build: path.join(__dirname, '..', 'build'), count: 500, engines: ['chromium'] };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (name === '--build') settings.build = path.resolve(value);
    else if (name === '--count') settings.count = Number(value);
    else if (name === '--engines') settings.engines = value.split(',');
    else throw new Error(`unknown option ${name}`);
  }
  if (!(settings.count >= 1)) throw new Error('--count needs a number');
  settings.pageDir = path.join(settings.build, 'page');
  runConversion(settings)
    .then(result => console.log(formatConversion(result)))
    .catch(error => {
      console.error(`bench: ${error.stack || error}`);
      process.exit(1);
    });
}
