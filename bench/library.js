#!/usr/bin/env node
// The library's index over a corpus made by the seeded generator: COUNT archives in every
// layout the reader reads, of real-sized messages, written as files with and without the
// `.json` extension in nested folders beside a few files that are no archive.
//
//   node bench/library.js [--build DIR] [--count 1000] [--runs 3]
//
// Each run, in a cache folder of its own (XDG_CACHE_HOME): the index built from nothing with
// `quillmark-reader --index`; the command-line converter's `--to markdown` over the same
// files, the nearest figure to reading and extracting them; `--index` again with nothing
// changed, whose counts line must say "0 read"; then a rare word and the most common one,
// searched in the index as the library view asks for them (the first 20 conversations, timed
// inside quillmark-bench-search), by the command line's `--search` (every hit printed), and by
// `grep -rc` (and `rg -c` where ripgrep is installed) over the files; last, the same index in
// the application's window (bench/library-window.js): its memory with the library open and
// both searches from the Enter key to the results drawn.
//
// `make bench` runs it after the page's figures (BENCH_ARGS="--library COUNT", 0 for none).
'use strict';

const { spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { writeLibraryArchive, LIBRARY_LAYOUTS } = require('./generate-archive');
const { libraryWindowRun } = require('./library-window');

const SEED = 20261215;
// Archive sizes by turns, about 200 KB on average: 10,000 of them are the 2 GB of text that
// the search's targets name.
const ARCHIVE_KILOBYTES = [50, 100, 200, 250, 400];
const SHELVES = 10;
// Said in the first prompt of three archives only, and in no generated text.
const RARE_WORD = 'quasicrystalline';
// The generator's most frequent English word.
const COMMON_WORD = 'the';
// What the library view shows of a search at first.
const SHOWN_CONVERSATIONS = 20;

function log(message) {
  process.stderr.write(`[bench ${new Date().toISOString().slice(11, 19)}] ${message}\n`);
}

function plantedIn(count) {
  return new Set([7, Math.floor(count / 2) + 7, count - 3].filter(i => i >= 0 && i < count));
}

// Nested folders of archives, half of them without an extension, as the workspace saves
// them, and a note per shelf that is no archive. Kept between runs, named after the
// generator's text and this function's; a corpus is complete once its list is written.
function corpus(count) {
  const version = crypto.createHash('sha256')
    .update(fs.readFileSync(path.join(__dirname, 'generate-archive.js')))
    .update(corpus.toString() + JSON.stringify([ARCHIVE_KILOBYTES, SHELVES, RARE_WORD]))
    .digest('hex').slice(0, 12);
  const folder = path.join(os.tmpdir(), 'quillmark-bench-archives', `library-${count}-${version}`);
  const list = path.join(`${folder}.files`);
  if (fs.existsSync(list)) return { folder, files: fs.readFileSync(list, 'utf8').split('\n').filter(Boolean), others: SHELVES };
  fs.rmSync(folder, { recursive: true, force: true });
  const planted = plantedIn(count);
  const files = [];
  let bytes = 0;
  for (let i = 0; i < count; i++) {
    if (i % 500 === 0) log(`generating the library's archives (${i}/${count})`);
    const shelf = path.join(folder, `shelf-${i % SHELVES}`, String(2020 + (Math.floor(i / SHELVES) % 5)), i % 3 === 0 ? 'older' : '');
    fs.mkdirSync(shelf, { recursive: true });
    const file = path.join(shelf, `chat-${String(i).padStart(5, '0')}${i % 2 === 0 ? '.json' : ''}`);
    bytes += writeLibraryArchive(LIBRARY_LAYOUTS[i % LIBRARY_LAYOUTS.length], ARCHIVE_KILOBYTES[i % ARCHIVE_KILOBYTES.length] * 1024,
      file, SEED + i, planted.has(i) ? RARE_WORD : null);
    files.push(file);
  }
  for (let shelf = 0; shelf < SHELVES; shelf++) {
    fs.mkdirSync(path.join(folder, `shelf-${shelf}`), { recursive: true });
    fs.writeFileSync(path.join(folder, `shelf-${shelf}`, 'README.txt'), `Chats kept on shelf ${shelf}.\n`);
  }
  log(`the library: ${count} archives, ${(bytes / 1024 / 1024).toFixed(0)} MB`);
  fs.writeFileSync(list, `${files.join('\n')}\n`);
  return { folder, files, others: SHELVES };
}

// Wall-clock time of one command, with its output.
function timed(command, args, env, allowed = [0]) {
  const started = process.hrtime.bigint();
  const run = spawnSync(command, args, { env, encoding: 'utf8', maxBuffer: 1 << 30 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (run.error) throw new Error(`${command}: ${run.error.message}`);
  if (!allowed.includes(run.status)) throw new Error(`${command} ${args.slice(0, 3).join(' ')} ended with ${run.status}: ${(run.stderr || '').slice(-500)}`);
  return { ms, stdout: run.stdout, stderr: run.stderr };
}

// "N archives (R read, …), O other files, L too large"
function counts(line) {
  const found = /^(\d+) archives \((\d+) read, (\d+) renamed, (\d+) removed\), (\d+) other files, (\d+) too large$/m.exec(line);
  if (found === null) throw new Error(`no counts line in ${JSON.stringify(line.slice(0, 300))}`);
  const [archives, read, renamed, removed, others, tooLarge] = found.slice(1).map(Number);
  return { archives, read, renamed, removed, others, tooLarge };
}

function whichRg() {
  const found = spawnSync('sh', ['-c', 'command -v rg'], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : null;
}

function searchFigures(word, { reader, searcher, folder, env, rg }) {
  const inIndex = JSON.parse(timed(searcher, [word, String(SHOWN_CONVERSATIONS)], env).stdout);
  const commandLine = timed(reader, ['--search', word], env, [0, 1]);
  const grep = timed('grep', ['-rc', '--', word, folder], env, [0, 1]);
  const figures = {
    indexMs: inIndex.searchMs,
    openMs: inIndex.openMs,
    conversations: inIndex.conversations,
    commandLineMs: commandLine.ms,
    commandLineHits: commandLine.stdout.split('\n').filter(Boolean).length,
    grepMs: grep.ms,
  };
  if (rg) figures.rgMs = timed(rg, ['-c', '--', word, folder], env, [0, 1]).ms;
  return figures;
}

// One run in a fresh cache folder.
async function libraryRun({ build, reader, searcher, library, env, rg }) {
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmark-bench-cache-'));
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmark-bench-library-md-'));
  const runEnv = { ...env, XDG_CACHE_HOME: cache };
  try {
    const index = timed(reader, ['--index', library.folder], runEnv);
    const built = counts(index.stdout);
    if (built.archives !== library.files.length || built.read !== library.files.length) {
      throw new Error(`--index listed ${built.archives} archives and read ${built.read} of ${library.files.length}: ${index.stdout}${index.stderr.slice(-500)}`);
    }
    const convert = timed(reader, ['--to', 'markdown', '--force', '-o', out, '--', ...library.files], runEnv);
    const refresh = timed(reader, ['--index', library.folder], runEnv);
    const refreshed = counts(refresh.stdout);
    const context = { reader, searcher, folder: library.folder, env: runEnv, rg };
    const rare = searchFigures(RARE_WORD, context);
    const common = searchFigures(COMMON_WORD, context);
    const window = await libraryWindowRun({ build, cache, folder: library.folder, archives: library.files.length,
      words: { rare: RARE_WORD, common: COMMON_WORD } });
    return {
      indexMs: index.ms,
      others: built.others,
      convertMs: convert.ms,
      refreshMs: refresh.ms,
      refreshRead: refreshed.read,
      rare,
      common,
      window,
    };
  } finally {
    fs.rmSync(cache, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
}

async function runLibrary({ build, count, runs }) {
  const reader = path.join(build, 'native', 'quillmark-reader');
  const searcher = path.join(build, 'bench', 'native', 'quillmark-bench-search');
  for (const file of [reader, searcher]) {
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: build it first (make bench does)`);
  }
  const library = corpus(count);
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const rg = whichRg();
  const samples = [];
  for (let run = 1; run <= runs; run++) {
    const sample = await libraryRun({ build, reader, searcher, library, env, rg });
    log(`library of ${count} run ${run}: index ${(sample.indexMs / 1000).toFixed(1)} s, converter ${(sample.convertMs / 1000).toFixed(1)} s, refresh ${
      sample.refreshMs.toFixed(0)} ms (${sample.refreshRead} read), rare word ${sample.rare.indexMs.toFixed(1)} ms, common word ${
      sample.common.indexMs.toFixed(1)} ms in the index, grep ${sample.rare.grepMs.toFixed(0)} and ${sample.common.grepMs.toFixed(0)} ms; window: ${
      sample.window.searches.rare.ms.toFixed(0)} and ${sample.window.searches.common.ms.toFixed(0)} ms key to results, memory ${
      (sample.window.memory.bytes / sample.window.idleMemory.bytes).toFixed(2)}× idle`);
    samples.push(sample);
  }
  const bytes = library.files.reduce((sum, file) => sum + fs.statSync(file).size, 0);
  return { count, bytes, others: library.others, rareWord: RARE_WORD, commonWord: COMMON_WORD, shown: SHOWN_CONVERSATIONS, rg: rg !== null, samples };
}

module.exports = { runLibrary };

if (require.main === module) {
  const report = require('./report');
  const settings = { build: path.join(__dirname, '..', 'build'), count: 1000, runs: 3 };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (name === '--build') settings.build = path.resolve(value);
    else if (name === '--count') settings.count = Number(value);
    else if (name === '--runs') settings.runs = Number(value);
    else throw new Error(`unknown option ${name}`);
  }
  if (!(settings.count >= 1) || !(settings.runs >= 1)) throw new Error('--count and --runs need a number');
  runLibrary(settings)
    .then(result => console.log(report.formatTable(report.libraryRows(result))))
    .catch(error => {
      console.error(`bench: ${error.stack || error}`);
      process.exit(1);
    });
}
