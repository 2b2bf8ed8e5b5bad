// The measurements of one run, the same for both engines. An engine supplies: open()
// (a fresh page with the probe), call(name, args, timeoutMs), giveFloorFile(path),
// importFile(path), collectGarbage(), heap(), memory(), close() and abandon().
'use strict';

const { TimeoutError } = require('./webkit-host');

function pause(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}

// One archive, one fresh page: the floor, then the import through the page's real file
// input, then what the import left behind and what the exports would cost.
// `importLimit(floorMs)` says how long the import may take before it is cut off.
async function importRun(engine, archive, importLimit) {
  await engine.open();
  try {
    // A user can only choose a file once the page is on screen. WebKitGTK draws its first
    // frame well after the load event (over a second under Xvfb); an import started
    // before would be charged for it.
    await engine.call('afterNextFrame');
    const sample = { bytes: archive.bytes };
    await engine.giveFloorFile(archive.path);
    sample.floorMs = (await engine.call('measureFloor', [], 120_000)).ms;
    // The floor's parsed value is garbage now; collect it so the import does not pay for it.
    await engine.collectGarbage();
    sample.heapBefore = await engine.heap();
    sample.memoryBefore = await engine.memory();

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
    Object.assign(sample, {
      importMs: outcome.ms, statusMs: outcome.statusMs, filledMs: outcome.filledMs,
      longestFillFrameMs: outcome.longestFillFrameMs, rows: outcome.rows,
    });

    await engine.collectGarbage();
    sample.heap = await engine.heap();
    sample.heapBytes = sample.heap && sample.heap.jsBytes;
    sample.memory = await engine.memory();

    // A measurement that outlasts its call's time shows as n/a, and so does every one after
    // it: the page is still busy with it, so the run ends there, keeping the figures it has.
    try {
      await measureAfterImport(engine, sample);
    } catch (error) {
      if (!(error instanceof TimeoutError)) throw error;
      sample.cutOff = error.message;
      await engine.abandon();
      return sample;
    }
    await engine.close();
    return sample;
  } catch (error) {
    // What the engine said on its way down (a web process that ended, say) explains more
    // than the failed call does.
    const said = engine.lastWords ? engine.lastWords() : '';
    if (said) error.message += ` [${said}]`;
    await engine.abandon();
    throw error;
  }
}

// What the filled preview costs to move through, and what the exports would cost.
async function measureAfterImport(engine, sample) {
  // Moving through the filled preview: one End from the top, then screens from top to bottom.
  sample.endKeyMs = (await engine.call('measureEndKey', [], 60_000)).ms;
  sample.longestScrollFrameMs = (await engine.call('measureScroll', [], 300_000)).longestFrameMs;

  // Each of these starts on a collected heap, as an export on an idle page would; the
  // realistic parse alone leaves about the file's size of markup behind.
  const extract = await engine.call('measureExtract', [], 120_000);
  sample.extractMs = extract && extract.ms;
  await engine.collectGarbage();
  const realistic = await engine.call('measureMarkdownRealistic', [], 120_000);
  sample.markdownMBps = realistic && realistic.perSecond;
  await engine.collectGarbage();
  const markdownDocument = await engine.call('measureMarkdownDocument', [], 120_000);
  sample.markdownDocumentMs = markdownDocument && markdownDocument.ms;
  await engine.collectGarbage();
  const offlineDocument = await engine.call('measureOfflineDocument', [], 300_000);
  sample.offlineDocumentMs = offlineDocument && offlineDocument.ms;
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

module.exports = { importRun, markdownScalingRun, pause };
