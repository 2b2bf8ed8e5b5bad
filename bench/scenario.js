// The measurements of one run, the same for every engine. An engine supplies: open()
// (a fresh page with the probe), call(name, args, timeoutMs), giveFloorFile(path),
// importFile(path), selectAllAndCopy(timeoutMs), collectGarbage(), heap(), memory(),
// close() and abandon().
'use strict';

const fs = require('fs');
const path = require('path');
const { TimeoutError } = require('./webkit-host');

// What every engine puts into the page once it has loaded: the probes the tests share, then
// the benchmark's measurements, which use them.
const probeSource = [path.join(__dirname, '..', 'tests', 'page-probes.js'), path.join(__dirname, 'page-probe.js')]
  .map(file => fs.readFileSync(file, 'utf8')).join('\n');

// How long a user takes at least to choose a file once the page is up or they have switched
// the reading mode: the file dialog alone takes longer.
const CHOOSING_A_FILE_MS = 1000;

function pause(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}

// Gives up the engine after a failed call, adding what the engine said on its way down (a web
// process that ended, say): that explains more than the failed call does.
async function abandonWithLastWords(engine, error) {
  const said = engine.lastWords ? engine.lastWords() : '';
  if (said) error.message += ` [${said}]`;
  await engine.abandon();
  return error;
}

// The floor: reading and parsing the archive in a page of its own. A page that had done it
// first would import with hundreds of megabytes of the floor's garbage still held, which
// WebKitGTK's collector leaves until far more is allocated, and no user's page holds.
async function floorRun(engine, archive) {
  await engine.open();
  try {
    await engine.call('afterNextFrame');
    // As long after the first frame as a user's file comes, not while the page still warms
    // its preview up.
    await pause(CHOOSING_A_FILE_MS);
    await engine.giveFloorFile(archive.path);
    const floorMs = (await engine.call('measureFloor', [], 120_000)).ms;
    await engine.close();
    return floorMs;
  } catch (error) {
    throw await abandonWithLastWords(engine, error);
  }
}

// One archive: the floor in a page of its own, then in a fresh page the import through the
// page's real file input, then moving through the preview at once, what the import left
// behind, and (with `extras`) what the exports would cost. `importLimit(floorMs)` says how
// long the import may take before it is cut off. The messages are shown as written ("原文");
// the page remembers its reading mode, so each run sets the one it measures.
async function importRun(engine, archive, importLimit, { extras = true } = {}) {
  const floorMs = await floorRun(engine, archive);
  await engine.open();
  try {
    // A user can only choose a file once the page is on screen. WebKitGTK draws its first
    // frame well after the load event (over a second under Xvfb); an import started
    // before would be charged for it.
    await engine.call('afterNextFrame');
    await engine.call('setReadingMode', ['raw']);
    await pause(CHOOSING_A_FILE_MS);
    const sample = { bytes: archive.bytes, floorMs };
    await engine.collectGarbage();
    sample.memoryIdle = await engine.memory();
    sample.heapBefore = await engine.heap();

    const importTimeoutMs = importLimit(sample.floorMs);
    await engine.call('armImport');
    await engine.importFile(archive.path);
    let outcome;
    try {
      outcome = await engine.call('waitForImport', [], importTimeoutMs);
    } catch (error) {
      if (!(error instanceof TimeoutError)) throw error;
      await engine.abandon();
      return { ...sample, timedOut: true, importMs: Infinity, importLimitMs: importTimeoutMs };
    }
    if (!outcome.ok) throw new Error(`the import of ${archive.path} ended with "${outcome.status}"`);
    Object.assign(sample, { importMs: outcome.ms, statusMs: outcome.statusMs, rows: outcome.rows });

    // A measurement that outlasts its call's time shows as n/a, and so does every one after
    // it: the page is still busy with it, so the run ends there, keeping the figures it has.
    try {
      await measureAfterImport(engine, sample, extras);
    } catch (error) {
      if (!(error instanceof TimeoutError)) throw error;
      sample.cutOff = error.message;
      await engine.abandon();
      return sample;
    }
    await engine.close();
    return sample;
  } catch (error) {
    throw await abandonWithLastWords(engine, error);
  }
}

async function measureAfterImport(engine, sample, extras) {
  // Moving through the preview starts as soon as the import has drawn its first rows: the
  // page may still be busy with the rest, and a user would not wait for it either.
  await measureMoves(engine, sample);

  await engine.collectGarbage();
  sample.heap = await engine.heap();
  sample.heapBytes = sample.heap && sample.heap.jsBytes;
  sample.memory = await engine.memory();

  sample.copy = await engine.selectAllAndCopy(120_000);
  sample.copyMs = sample.copy.ms;
  sample.copyFrameMs = sample.copy.longestFrameMs;
  await engine.call('clearSelection');
  if (!extras) return;

  // Each of these starts on a collected heap, as an export on an idle page would; the
  // realistic parse alone leaves about the file's size of markup behind.
  const extract = await engine.call('measureExtract', [], 120_000);
  sample.extractMs = extract && extract.ms;
  await engine.collectGarbage();
  const realistic = await engine.call('measureMarkdownRealistic', [], 120_000);
  sample.markdownMBps = realistic && realistic.perSecond;
  await measureDocuments(engine, sample);
}

// Screens from top to bottom, End from the top, Home from the bottom, then the thumb
// dragged from the top to the middle.
async function measureMoves(engine, sample) {
  const scroll = await engine.call('measureScroll', [], 300_000);
  sample.longestScrollFrameMs = scroll.longestFrameMs;
  sample.p99ScrollFrameMs = scroll.p99FrameMs;
  sample.endKeyMs = (await engine.call('measureEdgeKey', ['End'], 60_000)).ms;
  sample.homeKeyMs = (await engine.call('measureEdgeKey', ['Home'], 60_000)).ms;
  sample.thumbDragMs = (await engine.call('measureThumbDrag', [], 60_000)).ms;
}

// The same archive in a fresh page in the typeset reading mode ("排版阅读"): the import, the
// frames from its status to scrolled to the bottom, and (with `extras`) the offline page built
// from the typeset preview. The page is left as written, as the other runs expect it.
async function typesetRun(engine, archive, importLimitMs, { extras = true } = {}) {
  await engine.open();
  try {
    await engine.call('afterNextFrame');
    await engine.call('setReadingMode', ['typeset']);
    await pause(CHOOSING_A_FILE_MS);
    await engine.collectGarbage();
    const sample = { bytes: archive.bytes };
    await engine.call('armImport');
    await engine.importFile(archive.path);
    let outcome;
    try {
      outcome = await engine.call('waitForImport', [], importLimitMs);
    } catch (error) {
      if (!(error instanceof TimeoutError)) throw error;
      await engine.abandon();
      return { ...sample, timedOut: true, importMs: Infinity, importLimitMs };
    }
    if (!outcome.ok) throw new Error(`the typeset import of ${archive.path} ended with "${outcome.status}"`);
    Object.assign(sample, { importMs: outcome.ms, statusMs: outcome.statusMs, rows: outcome.rows });
    try {
      const scroll = await engine.call('measureScroll', [], 300_000);
      sample.longestScrollFrameMs = scroll.longestFrameMs;
      sample.p99ScrollFrameMs = scroll.p99FrameMs;
      if (extras) {
        await engine.collectGarbage();
        const offlineDocument = await engine.call('measureOfflineDocument', [], 300_000);
        sample.offlineDocumentMs = offlineDocument && offlineDocument.ms;
      }
    } catch (error) {
      if (!(error instanceof TimeoutError)) throw error;
      sample.cutOff = error.message;
      await engine.abandon();
      return sample;
    }
    await engine.call('setReadingMode', ['raw']);
    await engine.close();
    return sample;
  } catch (error) {
    throw await abandonWithLastWords(engine, error);
  }
}

async function measureDocuments(engine, sample) {
  await engine.collectGarbage();
  const markdownDocument = await engine.call('measureMarkdownDocument', [], 120_000);
  sample.markdownDocumentMs = markdownDocument && markdownDocument.ms;
  await engine.collectGarbage();
  const offlineDocument = await engine.call('measureOfflineDocument', [], 300_000);
  sample.offlineDocumentMs = offlineDocument && offlineDocument.ms;
}

// An archive far beyond what people keep: the import, then what `kind` asks for. 'huge':
// End, a find of `findText` through the page's own find, and both export documents, with the
// memory (or the JS heap) after each. 'heavy': the longest frame while scrolling past what is
// in it. A step that outlasts its call shows as n/a, and the next starts on a fresh page with
// the archive imported again, so one frozen step does not hide the others. Reported only;
// nothing is held to a target but the frame. `mode` is the reading mode, 'raw' or 'typeset'.
async function badInputRun(engine, archive, { kind, findText }, mode = 'raw') {
  const sample = { bytes: archive.bytes, cutOff: [] };
  let open = false;
  const footprint = async () => {
    await engine.collectGarbage();
    const memory = await engine.memory();
    const heap = await engine.heap();
    return (memory && memory.bytes) ?? (heap && heap.jsBytes) ?? null;
  };
  const imported = async () => {
    if (open) return;
    await engine.open();
    open = true;
    await engine.call('afterNextFrame');
    await engine.call('setReadingMode', [mode]);
    await engine.call('armImport');
    await engine.importFile(archive.path);
    const outcome = await engine.call('waitForImport', [], 300_000);
    if (!outcome.ok) throw new Error(`the import of ${archive.path} ended with "${outcome.status}"`);
    if (sample.importMs === undefined) Object.assign(sample, { importMs: outcome.ms, statusMs: outcome.statusMs, rows: outcome.rows });
  };
  const steps = kind === 'heavy' ? [
    async () => { sample.longestScrollFrameMs = (await engine.call('measureScroll', [], 300_000)).longestFrameMs; },
  ] : [
    async () => { sample.importBytes = await footprint(); },
    async () => { sample.endKeyMs = (await engine.call('measureEdgeKey', ['End'], 120_000)).ms; },
    async () => {
      const found = await engine.call('measureFindInConversation', [findText], 300_000);
      sample.findMissing = found === null;
      sample.findMs = found && found.ms;
      sample.found = found && found.found;
      sample.findBytes = await footprint();
    },
    async () => {
      await measureDocuments(engine, sample);
      sample.documentsBytes = await footprint();
    },
  ];
  try {
    for (const step of steps) {
      await imported();
      try {
        await step();
      } catch (error) {
        if (!(error instanceof TimeoutError)) throw error;
        sample.cutOff.push(error.message);
        await engine.abandon();
        open = false;
      }
    }
    if (open) {
      await engine.call('setReadingMode', ['raw']);
      await engine.close();
    }
    return sample;
  } catch (error) {
    throw await abandonWithLastWords(engine, error);
  }
}

// parseMiniMarkdown on adversarial text of two sizes, in one fresh page.
async function markdownScalingRun(engine, smallMB, largeMB) {
  await engine.open();
  try {
    const small = await engine.call('measureMarkdownAdversarial', [smallMB], 120_000);
    const large = await engine.call('measureMarkdownAdversarial', [largeMB], 300_000);
    await engine.close();
    if (small === null || large === null) return { smallMs: null, largeMs: null };
    return { smallMs: small.ms, largeMs: large.ms, characters: [small.characters, large.characters] };
  } catch (error) {
    await engine.abandon();
    throw error;
  }
}

module.exports = { importRun, typesetRun, badInputRun, markdownScalingRun, pause, probeSource };
