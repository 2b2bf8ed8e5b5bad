// Turns the runs' samples into medians, checks them against the targets, prints the
// table and builds the results document.
'use strict';

const MEGABYTE = 1024 * 1024;

// Of the runs that gave a figure; a timed-out run's figure is Infinity, slower than all.
function median(values) {
  const known = values.filter(value => value !== null && value !== undefined).sort((a, b) => a - b);
  if (known.length === 0) return null;
  const middle = Math.floor(known.length / 2);
  return known.length % 2 === 1 ? known[middle] : (known[middle - 1] + known[middle]) / 2;
}

// Each ratio is taken within one run, against that run's own floor, then the median.
function medianRatio(samples, numerator, denominator) {
  return median(samples.map(sample => {
    const top = numerator(sample);
    const bottom = denominator(sample);
    if (top === Infinity) return Infinity;  // cut off or failed: beyond any limit
    return top === null || top === undefined || !bottom ? null : top / bottom;
  }));
}

function summariseImports(samples) {
  const field = name => median(samples.map(sample => sample[name]));
  const ratio = name => medianRatio(samples, sample => sample[name], sample => sample.floorMs);
  return {
    runs: samples.length,
    timedOut: samples.filter(sample => sample.timedOut).length,
    bytes: samples[0].bytes,
    floorMs: field('floorMs'),
    importMs: field('importMs'),
    importRatio: ratio('importMs'),
    statusMs: field('statusMs'),
    statusRatio: ratio('statusMs'),
    longestScrollFrameMs: field('longestScrollFrameMs'),
    p99ScrollFrameMs: field('p99ScrollFrameMs'),
    endKeyMs: field('endKeyMs'),
    homeKeyMs: field('homeKeyMs'),
    thumbDragMs: field('thumbDragMs'),
    copyMs: field('copyMs'),
    copyFrameMs: field('copyFrameMs'),
    importLimitMs: samples.find(sample => sample.timedOut)?.importLimitMs ?? null,
    failed: samples.find(sample => sample.failed)?.failed ?? null,
    extractMs: field('extractMs'),
    extractRatio: ratio('extractMs'),
    markdownMBps: field('markdownMBps'),
    markdownDocumentMs: field('markdownDocumentMs'),
    markdownDocumentRatio: ratio('markdownDocumentMs'),
    offlineDocumentMs: field('offlineDocumentMs'),
    offlineDocumentRatio: ratio('offlineDocumentMs'),
    heapBytes: field('heapBytes'),
    heapRatio: medianRatio(samples, sample => sample.heapBytes, sample => sample.bytes),
    domHeapBytes: median(samples.map(sample => sample.heap && sample.heap.domBytes)),
    memoryBytes: median(samples.map(sample => sample.memory && sample.memory.bytes)),
    memoryIdleBytes: median(samples.map(sample => sample.memoryIdle && sample.memoryIdle.bytes)),
    memoryRatio: medianRatio(samples, sample => sample.memory && sample.memory.bytes, sample => sample.memoryIdle && sample.memoryIdle.bytes),
    typeset: summariseTypeset(samples),
  };
}

// The runs' typeset imports (sample.typeset), each against the same run's import as written
// and its floor.
function summariseTypeset(samples) {
  const measured = samples.filter(sample => sample.typeset);
  if (measured.length === 0) return null;
  const field = name => median(measured.map(sample => sample.typeset[name]));
  return {
    runs: measured.length,
    failed: measured.find(sample => sample.typeset.failed)?.typeset.failed ?? null,
    importLimitMs: measured.find(sample => sample.typeset.timedOut)?.typeset.importLimitMs ?? null,
    importMs: field('importMs'),
    importRatio: medianRatio(measured, sample => sample.typeset.importMs, sample => sample.importMs),
    p99ScrollFrameMs: field('p99ScrollFrameMs'),
    longestScrollFrameMs: field('longestScrollFrameMs'),
    offlineDocumentMs: field('offlineDocumentMs'),
    offlineDocumentRatio: medianRatio(measured, sample => sample.typeset.offlineDocumentMs, sample => sample.floorMs),
  };
}

function summariseTypesetOnly(samples) {
  const field = name => median(samples.map(sample => sample[name]));
  return {
    runs: samples.length,
    bytes: samples[0].bytes,
    failed: samples.find(sample => sample.failed)?.failed ?? null,
    importLimitMs: samples.find(sample => sample.timedOut)?.importLimitMs ?? null,
    importMs: field('importMs'),
    p99ScrollFrameMs: field('p99ScrollFrameMs'),
    longestScrollFrameMs: field('longestScrollFrameMs'),
  };
}

function summariseBadInput(samples) {
  const field = name => median(samples.map(sample => sample[name]));
  const fields = ['importMs', 'importBytes', 'longestScrollFrameMs', 'endKeyMs', 'findMs', 'findBytes',
    'markdownDocumentMs', 'offlineDocumentMs', 'documentsBytes'];
  return {
    runs: samples.length,
    bytes: samples[0].bytes,
    failed: samples.find(sample => sample.failed)?.failed ?? null,
    found: samples.find(sample => sample.found !== undefined)?.found ?? null,
    findMissing: samples.some(sample => sample.findMissing),
    ...Object.fromEntries(fields.map(name => [name, field(name)])),
  };
}

function summariseScaling(samples) {
  return {
    runs: samples.length,
    smallMs: median(samples.map(sample => sample.smallMs)),
    largeMs: median(samples.map(sample => sample.largeMs)),
    ratio: medianRatio(samples, sample => sample.largeMs, sample => sample.smallMs),
  };
}

function summariseStartup(samples) {
  return {
    runs: samples.length,
    appMs: median(samples.map(sample => sample.app.startupMs)),
    minimalMs: median(samples.map(sample => sample.minimal.startupMs)),
    startupRatio: medianRatio(samples, sample => sample.app.startupMs, sample => sample.minimal.startupMs),
    appIdleBytes: median(samples.map(sample => sample.app.idleBytes)),
    minimalIdleBytes: median(samples.map(sample => sample.minimal.idleBytes)),
    idleRatio: medianRatio(samples, sample => sample.app.idleBytes, sample => sample.minimal.idleBytes),
  };
}

// ---- The table ----

function formatMs(ms) {
  if (ms === null || ms === undefined) return 'n/a';
  if (ms === Infinity) return 'timeout';
  return ms >= 10_000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(ms >= 100 ? 0 : 1)} ms`;
}

function formatMB(bytes) {
  return bytes === null || bytes === undefined ? 'n/a' : `${(bytes / MEGABYTE).toFixed(1)} MB`;
}

function formatRatio(ratio) {
  if (ratio === null || ratio === undefined) return '';
  if (ratio === Infinity) return '∞';
  return `${ratio.toFixed(ratio >= 10 ? 1 : 2)}×`;
}

// A target is a limit on the ratio; a missing figure cannot meet it.
function verdict(ratio, limit) {
  if (limit === undefined) return '';
  if (ratio === null || ratio === undefined) return 'n/a';
  return ratio <= limit ? 'met' : 'missed';
}

// The targets differ by engine: the application's WebKitGTK view is the slower one, and
// Chromium is held to more with the service object than as the portable edition. The frame
// budget (p99FrameMs) is also what no frame of Select All + Copy may exceed, the clipboard
// hand-off apart.
const TARGETS = {
  WebKitGTK: { p99FrameMs: 100, scrollFrameMs: 200, edgeKeyMs: 200, thumbDragMs: 200, copyMs: 3000, memoryRatio: 2, findMs: 250, longAnswerFrameMs: 100 },
  'Chromium + service': { p99FrameMs: 50, scrollFrameMs: 100, edgeKeyMs: 100, thumbDragMs: 100, copyMs: 2000 },
  'Chromium portable': { p99FrameMs: 100, scrollFrameMs: 200, edgeKeyMs: 100, thumbDragMs: 200, copyMs: 2000 },
};

// The sizes, in megabytes, whose offline document build is held to its target.
const OFFLINE_TARGET_MEGABYTES = [10, 100];

// Import to the first rows drawn, against the floor, by size in megabytes.
const IMPORT_TARGETS = { 1: 1.5, 10: 1.2, 100: 1.1 };

// The archives the moving figures are held to: the biggest realistic one and the most rows.
const MOVING_TARGET_MEGABYTES = 100;
const MOVING_TARGET_TURNS = 200000;

function row(engine, size, measure, value, ratio, ratioOf, limit) {
  return {
    engine,
    size,
    measure,
    value,
    ratio: ratio === undefined ? '' : `${formatRatio(ratio)}${ratio === null || ratio === undefined ? '' : ` ${ratioOf}`}`,
    target: limit === undefined ? '' : `≤ ${limit}× ${ratioOf}`,
    result: verdict(ratio, limit),
    ratioValue: ratio === undefined || ratio === Infinity ? null : ratio,
    limit: limit === undefined ? null : limit,
  };
}

// The typeset reading mode: its import against the import as written in the same run, by
// size in megabytes; its frames where the frames as written are held, but at 1 MB; its
// offline page against the floor at 10 MB.
const TYPESET_IMPORT_RATIO = 1.3;
const TYPESET_FRAME_MEGABYTES = [10, 100];
const TYPESET_OFFLINE = { megabytes: 10, ratio: 3 };

// A figure in milliseconds held against a limit in milliseconds.
function msRow(engine, size, measure, ms, limit) {
  const entry = row(engine, size, measure, formatMs(ms));
  if (limit !== undefined) {
    entry.target = `≤ ${limit} ms`;
    entry.result = ms === null || ms === undefined ? 'n/a' : ms <= limit ? 'met' : 'missed';
    entry.limit = limit;
  }
  return entry;
}

// `runs` is how many runs each figure should have had; fewer are noted beside it.
function engineRows(name, engine, runs) {
  const rows = [];
  const targets = TARGETS[name] || {};
  for (const [size, s] of Object.entries(engine.sizes || {})) {
    const megabytes = s.oneLine ? 0 : s.megabytes;
    const big = megabytes === MOVING_TARGET_MEGABYTES;
    const moving = big || s.turns === MOVING_TARGET_TURNS;
    // Every archive's frames are held to the budget: realistic sizes, the most rows, the rich one.
    const framed = Boolean(IMPORT_TARGETS[megabytes]) || s.turns === MOVING_TARGET_TURNS || Boolean(s.rich);
    rows.push(row(name, size, 'floor: file.text() + JSON.parse', formatMs(s.floorMs)));
    const notes = [];
    let importValue = formatMs(s.importMs);
    if (s.importMs === Infinity && s.failed) importValue = 'failed';
    else if (s.importMs === Infinity) [importValue, notes[0]] = [`> ${formatMs(s.importLimitMs)}`, 'cut off'];
    if (s.runs < runs) notes.push(`${s.runs} run${s.runs === 1 ? '' : 's'}`);
    if (notes.length > 0) importValue += ` (${notes.join(', ')})`;
    const importRow = row(name, size, 'import to the first rows drawn', importValue,
      s.importRatio, 'floor', s.oneLine ? undefined : IMPORT_TARGETS[megabytes]);
    if (s.importMs === Infinity && !s.failed && s.floorMs) importRow.ratio = `> ${formatRatio(s.importLimitMs / s.floorMs)} floor`;
    rows.push(importRow);
    rows.push(row(name, size, '  of which until the status shows', formatMs(s.statusMs), s.statusRatio, 'floor'));
    rows.push(msRow(name, size, '99th percentile frame, status shown to scrolled to the bottom', s.p99ScrollFrameMs,
      framed ? targets.p99FrameMs : undefined));
    rows.push(msRow(name, size, 'longest frame, status shown to scrolled to the bottom', s.longestScrollFrameMs,
      framed ? targets.scrollFrameMs : undefined));
    rows.push(msRow(name, size, 'End from the top until the last message is drawn', s.endKeyMs, moving ? targets.edgeKeyMs : undefined));
    rows.push(msRow(name, size, 'Home from the bottom until the first message is drawn', s.homeKeyMs,
      moving ? targets.edgeKeyMs : undefined));
    rows.push(msRow(name, size, 'thumb dragged to the middle until it is drawn', s.thumbDragMs, big ? targets.thumbDragMs : undefined));
    rows.push(msRow(name, size, 'Select All + Copy', s.copyMs, big ? targets.copyMs : undefined));
    rows.push(msRow(name, size, '  longest frame meanwhile, the clipboard hand-off apart', s.copyFrameMs, big ? targets.p99FrameMs : undefined));
    if (s.memoryBytes !== null) {
      rows.push(row(name, size, 'memory after import (RSS, host + engine)', formatMB(s.memoryBytes),
        s.memoryRatio, 'idle', big ? targets.memoryRatio : undefined));
    }
    if (s.extractMs === null && s.markdownMBps === null && s.markdownDocumentMs === null) continue;
    rows.push(row(name, size, 'extractDialogues alone', formatMs(s.extractMs), s.extractRatio, 'floor'));
    rows.push(row(name, size, 'parseMiniMarkdown, realistic text',
      s.markdownMBps === null ? 'n/a' : `${s.markdownMBps.toFixed(1)} MB/s`));
    rows.push(row(name, size, 'Markdown document build', formatMs(s.markdownDocumentMs),
      s.markdownDocumentRatio, 'floor', s.oneLine ? undefined : 0.25));
    rows.push(row(name, size, 'offline document build', formatMs(s.offlineDocumentMs),
      s.offlineDocumentRatio, 'floor', OFFLINE_TARGET_MEGABYTES.includes(megabytes) ? 0.5 : undefined));
    if (s.heapBytes !== null || big) {
      rows.push(row(name, size, 'JS heap after import', formatMB(s.heapBytes), s.heapRatio, 'file',
        big ? 4 : undefined));
    }
    if (s.domHeapBytes !== null) {
      rows.push(row(name, size, 'DOM heap after import', formatMB(s.domHeapBytes)));
    }
  }
  for (const [size, s] of Object.entries(engine.sizes || {})) rows.push(...typesetRows(name, size, s, targets));
  for (const [size, t] of Object.entries(engine.typesetOnly || {})) {
    rows.push(row(name, size, 'typeset: import to the first rows drawn', importFigure(t, t.runs, runs)));
    rows.push(msRow(name, size, 'typeset: 99th percentile frame, status shown to scrolled to the bottom', t.p99ScrollFrameMs));
    rows.push(msRow(name, size, 'typeset: longest frame, status shown to scrolled to the bottom', t.longestScrollFrameMs, targets.longAnswerFrameMs));
  }
  if (engine.scaling) {
    const m = engine.scaling;
    rows.push(row(name, '2 MB', 'parseMiniMarkdown, adversarial text', formatMs(m.smallMs)));
    rows.push(row(name, '20 MB', 'parseMiniMarkdown, adversarial text', formatMs(m.largeMs), m.ratio, '2 MB', 12));
  }
  if (engine.startup) {
    const u = engine.startup;
    rows.push(row(name, '', 'start-up: minimal window, empty page', formatMs(u.minimalMs)));
    rows.push(row(name, '', 'start-up: application, page loaded', formatMs(u.appMs), u.startupRatio, 'minimal', 1.5));
    rows.push(row(name, '', 'idle memory: minimal window', formatMB(u.minimalIdleBytes)));
    rows.push(row(name, '', 'idle memory: application', formatMB(u.appIdleBytes), u.idleRatio, 'minimal', 1.3));
  }
  if (engine.find) rows.push(...findRows(name, engine.find));
  if (engine.executableBytes) {
    rows.push(row(name, '', 'stripped executable', formatMB(engine.executableBytes)));
  }
  return rows;
}

// An import's time as the table shows it: cut off, failed, or with fewer runs than asked.
function importFigure(figures, measuredRuns, runs) {
  const notes = [];
  let value = formatMs(figures.importMs);
  if (figures.importMs === Infinity && figures.failed) value = 'failed';
  else if (figures.importMs === Infinity) [value, notes[0]] = [`> ${formatMs(figures.importLimitMs)}`, 'cut off'];
  if (measuredRuns < runs) notes.push(`${measuredRuns} run${measuredRuns === 1 ? '' : 's'}`);
  return notes.length > 0 ? `${value} (${notes.join(', ')})` : value;
}

function typesetRows(name, size, s, targets) {
  const t = s.typeset;
  if (!t) return [];
  const megabytes = s.oneLine || s.rich ? 0 : s.megabytes;
  const framed = TYPESET_FRAME_MEGABYTES.includes(megabytes) || s.turns === MOVING_TARGET_TURNS || Boolean(s.rich);
  const rows = [
    row(name, size, 'typeset: import to the first rows drawn', importFigure(t, t.runs, s.runs), t.importRatio, '原文',
      IMPORT_TARGETS[megabytes] ? TYPESET_IMPORT_RATIO : undefined),
    msRow(name, size, 'typeset: 99th percentile frame, status shown to scrolled to the bottom', t.p99ScrollFrameMs, framed ? targets.p99FrameMs : undefined),
    msRow(name, size, 'typeset: longest frame, status shown to scrolled to the bottom', t.longestScrollFrameMs, framed ? targets.scrollFrameMs : undefined),
  ];
  if (t.offlineDocumentMs !== null) {
    rows.push(row(name, size, 'typeset: offline document build', formatMs(t.offlineDocumentMs), t.offlineDocumentRatio, 'floor',
      megabytes === TYPESET_OFFLINE.megabytes ? TYPESET_OFFLINE.ratio : undefined));
  }
  return rows;
}

// The find bar (bench/find.js): the last key of a text typed to its first match drawn with
// the count beside it; beyond the run's limit a figure shows as "timeout". Only the word in
// the last message is held to the target.
function findRows(name, find) {
  const size = `${find.rows} one-line turns`;
  return Object.entries(find.cases).map(([label, figures]) =>
    msRow(name, size, `find: last key to the match drawn, ${label} (${figures.status ?? 'n/a'})`, figures.drawnMs,
      figures.held ? TARGETS[name].findMs : undefined));
}

// The bad input's figures, reported as they are; only the frame has the table's target. Each
// archive as written, then typeset, its typeset rows marked so.
function badInputRows(name, engine) {
  const rows = [];
  for (const [label, measured] of Object.entries(engine.badInput || {})) {
    for (const [mode, b] of Object.entries(measured)) {
      if (mode === 'raw' || mode === 'typeset') rows.push(...badInputFigures(name, label, measured.kind, b, mode === 'typeset' ? 'typeset: ' : ''));
    }
  }
  return rows;
}

function badInputFigures(name, label, kind, b, mark) {
  const rows = [];
  const targets = TARGETS[name] || {};
  const size = `${label} (${formatMB(b.bytes)})`;
  if (b.failed) return [row(name, size, `${mark}failed: ${b.failed.slice(0, 120)}`, 'n/a')];
  rows.push(msRow(name, size, `${mark}import to the first rows drawn`, b.importMs));
  if (kind === 'heavy') {
    rows.push(msRow(name, size, `${mark}longest frame, status shown to scrolled to the bottom`, b.longestScrollFrameMs, targets.scrollFrameMs));
    return rows;
  }
  const footprint = name === 'WebKitGTK' ? 'memory (RSS, host + engine)' : 'JS heap';
  rows.push(row(name, size, `${mark}${footprint} after import`, formatMB(b.importBytes)));
  rows.push(msRow(name, size, `${mark}End from the top until the last message is drawn`, b.endKeyMs));
  const answer = b.findMissing ? ' (not in the page)' : b.found === null ? '' : ` (${JSON.stringify(b.found).slice(0, 40)})`;
  rows.push(msRow(name, size, `${mark}findInConversation to the frame after it${answer}`, b.findMs));
  rows.push(row(name, size, `${mark}${footprint} after the find`, formatMB(b.findBytes)));
  rows.push(msRow(name, size, `${mark}Markdown document build`, b.markdownDocumentMs));
  rows.push(msRow(name, size, `${mark}offline document build`, b.offlineDocumentMs));
  rows.push(row(name, size, `${mark}${footprint} after both builds`, formatMB(b.documentsBytes)));
  return rows;
}

// The library's index (bench/library.js). Its targets are set at the issue's sizes: indexing
// against the converter from 1,000 archives on, the refresh, the searches and the window's
// figures at 10,000.
const LIBRARY_TARGETS = {
  indexRatio: 4, indexFromCount: 1000, refreshMs: 1000, rareMs: 50, commonMs: 500, beyondIndexMs: 100, memoryRatio: 1.5, fullCount: 10000,
};

function libraryRows(library) {
  const name = 'library';
  const size = `${library.count} archives, ${formatMB(library.bytes)}`;
  const samples = library.samples;
  const field = read => median(samples.map(read));
  const full = library.count >= LIBRARY_TARGETS.fullCount;
  const runs = samples.length;
  const rows = [
    row(name, size, `index from nothing (--index), ${runs} run${runs === 1 ? '' : 's'}`, formatMs(field(sample => sample.indexMs)),
      medianRatio(samples, sample => sample.indexMs, sample => sample.convertMs), 'converter',
      library.count >= LIBRARY_TARGETS.indexFromCount ? LIBRARY_TARGETS.indexRatio : undefined),
    row(name, size, '  converter reading and extracting the same files (--to markdown)', formatMs(field(sample => sample.convertMs))),
    msRow(name, size, 'refresh with nothing changed (--index again)', field(sample => sample.refreshMs), full ? LIBRARY_TARGETS.refreshMs : undefined),
  ];
  const reread = Math.max(...samples.map(sample => sample.refreshRead));
  rows.push({ ...row(name, size, '  archives read again by that refresh', String(reread)), target: '0', result: reread === 0 ? 'met' : 'missed', limit: 0 });
  for (const [key, word, limit] of [['rare', library.rareWord, LIBRARY_TARGETS.rareMs], ['common', library.commonWord, LIBRARY_TARGETS.commonMs]]) {
    const indexMs = field(sample => sample[key].indexMs);
    const conversations = field(sample => sample[key].conversations);
    rows.push(msRow(name, size, `search "${word}" in the index, first ${library.shown} conversations (${conversations} given)`, indexMs, full ? limit : undefined));
    rows.push(row(name, size, `  --search "${word}", every hit printed (${field(sample => sample[key].commandLineHits)} lines)`,
      formatMs(field(sample => sample[key].commandLineMs))));
    rows.push(row(name, size, `  grep -rc "${word}" over the files`, formatMs(field(sample => sample[key].grepMs)),
      medianRatio(samples, sample => sample[key].grepMs, sample => sample[key].indexMs), 'index'));
    if (library.rg) {
      rows.push(row(name, size, `  rg -c "${word}" over the files`, formatMs(field(sample => sample[key].rgMs)),
        medianRatio(samples, sample => sample[key].rgMs, sample => sample[key].indexMs), 'index'));
    }
  }
  for (const [key, word] of [['rare', library.rareWord], ['common', library.commonWord]]) {
    const keyToDrawnMs = field(sample => sample.window.searches[key].ms);
    const beyondMs = field(sample => sample.window.searches[key].ms - sample[key].indexMs);
    rows.push(msRow(name, size, `search "${word}": Enter to the results drawn (WebKitGTK, ${formatMs(keyToDrawnMs)}), beyond the index`,
      beyondMs, full ? LIBRARY_TARGETS.beyondIndexMs : undefined));
  }
  rows.push(row(name, size, 'resident memory with the library open (WebKitGTK, host + engine)', formatMB(field(sample => sample.window.memory.bytes)),
    medianRatio(samples, sample => sample.window.memory.bytes, sample => sample.window.idleMemory.bytes), 'idle',
    full ? LIBRARY_TARGETS.memoryRatio : undefined));
  return rows;
}

function formatTable(rows) {
  const headers = { engine: 'engine', size: 'size', measure: 'measure', value: 'median', ratio: 'ratio', target: 'target', result: 'result' };
  const columns = Object.keys(headers);
  const width = column => Math.max(...[headers, ...rows].map(entry => [...String(entry[column])].length));
  const widths = Object.fromEntries(columns.map(column => [column, width(column)]));
  const line = entry => columns.map(column => String(entry[column]).padEnd(widths[column] + String(entry[column]).length - [...String(entry[column])].length)).join('  ').trimEnd();
  return [line(headers), columns.map(column => '-'.repeat(widths[column])).join('  '), ...rows.map(line)].join('\n');
}

module.exports = {
  summariseImports, summariseScaling, summariseStartup, summariseBadInput, summariseTypesetOnly, engineRows, badInputRows, libraryRows, formatTable, median,
};
