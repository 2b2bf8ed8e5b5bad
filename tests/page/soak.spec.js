// One page used the way a long session uses it: the same 20 MB archive imported again and
// again, each import followed by both exports through the browser download. A leak is a
// fault, so the page must stay responsive, give back every object URL it made, and hold no
// more than twice the JavaScript heap after the last import that it held after the first.
// Nothing here is timed; speed belongs to the benchmarks.
const path = require('path');
const { test, expect, pageUrl, successMessage, chooseFile, status } = require('./helpers');
const { writeLargeArchive } = require('./archives');

const ROUNDS = 20;
const ARCHIVE_BYTES = 20 * 1024 * 1024;
const SAVED_TO_DOWNLOADS = '✅ 已保存到【下载】文件夹';

// The browser's own figure for the live JavaScript heap, taken after a full collection so
// that garbage waiting for the collector does not count.
async function heapAfterCollection(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize;
}

test('20 imports of a 20 MB archive, each exported both ways, leak neither heap nor object URLs', async ({ reader, tempDir }) => {
  test.setTimeout(1_800_000);
  const file = path.join(tempDir, 'soak.json');
  const { turns, thoughts } = writeLargeArchive(file, ARCHIVE_BYTES);

  await reader.addInitScript(() => {
    const live = new Set();
    const counts = { created: 0, revoked: 0 };
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = blob => {
      const url = create(blob);
      counts.created++;
      live.add(url);
      return url;
    };
    URL.revokeObjectURL = url => {
      counts.revoked++;
      live.delete(url);
      revoke(url);
    };
    window.objectUrls = () => ({ ...counts, live: live.size });
  });
  await reader.goto(pageUrl);

  // Downloads are discarded as soon as they end; the alerts are closed as a user would.
  const downloads = [];
  let alerts = 0;
  reader.on('download', download => downloads.push(download.delete()));
  reader.on('dialog', dialog => {
    alerts++;
    dialog.dismiss();
  });

  const cdp = await reader.context().newCDPSession(reader);
  const heaps = [];
  for (let round = 1; round <= ROUNDS; round++) {
    await chooseFile(reader, file, 600_000);
    expect(await status(reader), `import ${round}`).toEqual({ text: successMessage(turns, thoughts), className: 'status-success' });
    heaps.push(await heapAfterCollection(cdp));

    await reader.locator('#dl-md-btn').click();
    await reader.locator('#dl-html-btn').click();
    await expect.poll(() => downloads.length, { timeout: 300_000 }).toBe(2 * round);
    await Promise.all(downloads);
    expect(alerts).toBe(2 * round);
    expect(await status(reader)).toEqual({ text: SAVED_TO_DOWNLOADS, className: 'status-success' });

    expect(await reader.evaluate(() => document.readyState), `the page answers after round ${round}`).toBe('complete');
    // The page's one worker address, made once and kept for the page's life, is no leak.
    const worker = await reader.evaluate(() => (coreWorkerAddress === null ? 0 : 1));
    expect(await reader.evaluate(() => objectUrls()), `object URLs after round ${round}`)
      .toEqual({ created: 2 * round + worker, revoked: 2 * round, live: worker });
  }

  const megabytes = heaps.map(bytes => (bytes / 1024 / 1024).toFixed(1));
  console.log(`JavaScript heap after each import (MB): ${megabytes.join(' ')}`);
  expect(heaps[heaps.length - 1], `heap after the last import vs the first (MB: ${megabytes.join(' ')})`)
    .toBeLessThanOrEqual(2 * heaps[0]);
});
