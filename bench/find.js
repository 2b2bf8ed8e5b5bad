// The find bar's figure, in the application's WebKitGTK view: from the last key of a text
// typed into the find bar to the page's next frame after the bar has selected the first
// match and shows its count, on a conversation of many one-line turns, searched as soon as
// its import has drawn the first rows. The keys are real X key
// events (xdotool) on the benchmark's own display; the host's line says when the bar showed
// its answer and when the page drew its next frame (bench/native/bench_channel.h).
'use strict';

const { execFileSync } = require('child_process');
const { median } = require('./report');
const { TimeoutError } = require('./webkit-host');

const WINDOW_TITLE = 'Quillmark Exporter - Veskar';
const FIND_ROWS = 200000;
// Far beyond the target either way; a find cut off shows as "> limit".
const FIND_LIMIT_MS = 60_000;

// The one-line archive's row i says "Line i.": the last row's number is a word in that row
// alone, the target's case; "Line 1" is in row 1 and in every tenth, hundredth, ... row after
// it, a case kept beside it. What the bar shows for each is awaited: while the keys come, it
// may answer a text typed only in part.
function findCases(rows) {
  const answer = digits => {
    let count = 0;
    for (let row = 0; row < rows; row++) if (String(row).startsWith(digits)) count++;
    return `第 1 / ${count} 处`;
  };
  return [
    { label: 'a word in the last message only', text: String(rows - 1), answer: '第 1 / 1 处', held: true },
    { label: 'a text in the first rows', text: 'Line 1', answer: answer('1') },
  ];
}

function xdotool(env, args) {
  return execFileSync('xdotool', args, { env }).toString().trim();
}

async function answerWithin(host, request) {
  try {
    return await host.request(request, FIND_LIMIT_MS);
  } catch (error) {
    if (error instanceof TimeoutError) return null;
    throw error;
  }
}

// One fresh application, the archive imported through the page's file input, then one text
// typed into the find bar.
async function findRun(engine, archive, env, { text, answer }) {
  await engine.open();
  try {
    await engine.call('afterNextFrame');
    await engine.call('setReadingMode', ['raw']);
    await engine.call('armImport');
    await engine.importFile(archive.path);
    const outcome = await engine.call('waitForImport', [], 300_000);
    if (!outcome.ok) throw new Error(`the import of ${archive.path} ended with "${outcome.status}"`);
    const host = engine.host;
    const window = xdotool(env, ['search', '--sync', '--onlyvisible', '--name', `^${WINDOW_TITLE}$`]).split('\n')[0];
    xdotool(env, ['windowfocus', '--sync', window]);
    xdotool(env, ['key', 'ctrl+f']);
    const found = answerWithin(host, { nextFind: answer });
    found.catch(() => {});
    // The host reads its requests in order: once a later one is answered, it is watching the
    // bar. The answer comes from the page, which may still be busy after its import.
    if (await answerWithin(host, { run: 'return 0;' }) === null) {
      await engine.abandon();
      return { drawnMs: Infinity, status: 'the page did not answer before the keys' };
    }
    xdotool(env, ['type', text]);
    const lastKeyAt = process.hrtime.bigint();
    const since = at => (at === null || at === undefined ? Infinity : Number(BigInt(at) * 1000n - lastKeyAt) / 1e6);
    const shown = await found;
    if (shown !== null && shown.text !== text) throw new Error(`the bar searched "${shown.text}", not "${text}"`);
    const sample = { drawnMs: since(shown && shown.drawnAt), status: shown && shown.status };
    if (shown === null) await engine.abandon();
    else await engine.close();
    return sample;
  } catch (error) {
    await engine.abandon();
    throw error;
  }
}

// Each case in a fresh application, `runs` times; the medians per case.
async function measureFind(engine, archive, env, runs, log) {
  const cases = {};
  for (const findCase of findCases(FIND_ROWS)) {
    const { label, text, held } = findCase;
    const samples = [];
    for (let run = 1; run <= runs; run++) {
      const sample = await findRun(engine, archive, env, findCase);
      log(`webkit find "${text}" run ${run}: drawn ${sample.drawnMs.toFixed(0)} ms (${sample.status})`);
      samples.push(sample);
      if (sample.drawnMs === Infinity) break;  // cut off: no further runs
    }
    cases[label] = {
      held,
      samples,
      drawnMs: median(samples.map(sample => sample.drawnMs)),
      status: samples[0].status,
    };
  }
  return { rows: FIND_ROWS, limitMs: FIND_LIMIT_MS, cases };
}

module.exports = { measureFind, FIND_ROWS };
