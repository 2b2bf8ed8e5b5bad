// Once the page is drawn, the preview lays out a sample conversation out of sight in the
// reading mode chosen (and again when the typeset one is chosen), so that a first import
// finds the fonts and the renderer ready. Nothing of it may ever show or change what an
// import shows.
const { test, expect, fileFromText, chooseFile, successMessage } = require('./helpers');

const TYPESET = '排版阅读';

// Counts every sample put into the preview and taken out again, and notes whether any frame
// was drawn with one in it; set up before the page's script runs.
function watchWarmUp() {
  const seen = { added: 0, removed: 0, inFrame: false };
  globalThis.warmUpSeen = seen;
  const isSample = node => node.nodeType === Node.ELEMENT_NODE && node.style.visibility === 'hidden';
  document.addEventListener('DOMContentLoaded', () => {
    const preview = document.getElementById('preview-container');
    new MutationObserver(records => {
      for (const record of records) {
        seen.added += [...record.addedNodes].filter(isSample).length;
        seen.removed += [...record.removedNodes].filter(isSample).length;
      }
    }).observe(preview, { childList: true });
    const frame = () => {
      if ([...preview.children].some(isSample)) seen.inFrame = true;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

// Until every sample of the modes chosen so far has been put in and taken out.
async function warmedUp(page, modes) {
  const steps = await page.evaluate(modes => modes.reduce((sum, mode) => sum + warmUpSteps(mode === 'typeset').length, 0), modes);
  await expect.poll(() => page.evaluate(() => warmUpSeen.removed)).toBe(steps);
}

// A conversation long enough to be windowed, in the workspace's export with token counts,
// code of a language the typeset mode highlights, and thinking.
function workspaceConversation(turns) {
  const chunks = [];
  for (let i = 0; i < turns; i++) {
    if (i % 2 === 0) chunks.push({ role: 'user', text: `Question **${i}** 问题 \`code\`` });
    else {
      if (i % 4 === 1) chunks.push({ role: 'model', text: `Thinking ${i}`, isThought: true });
      chunks.push({ role: 'model', text: `Answer ${i}\n\n\`\`\`python\nprint(${i})\n\`\`\``, tokenCount: 1000 * i });
    }
  }
  return fileFromText('warm.json', JSON.stringify({ runSettings: { model: 'models/m' }, chunkedPrompt: { chunks } }));
}

// The rows around the first ones are built in the frame after the first; three frames on,
// the preview stands still.
function framesLater(page) {
  return page.evaluate(() => new Promise(resolve => {
    let frames = 0;
    const frame = () => (++frames === 3 ? setTimeout(resolve) : requestAnimationFrame(frame));
    requestAnimationFrame(frame);
  }));
}

function previewState(page) {
  return page.evaluate(() => ({ preview: previewContainer.innerHTML, status: statusBox.textContent, shown: previewWindow !== null }));
}

// The page as the reader fixture loads it, with the watch in place before its script runs.
const warmTest = test.extend({
  page: async ({ page }, use) => {
    await page.addInitScript(watchWarmUp);
    await use(page);
  },
});

warmTest('leaves the page as it was, and no frame ever shows a sample, in either mode', async ({ reader }) => {
  await warmedUp(reader, ['raw']);
  const before = await previewState(reader);
  expect(before.shown).toBe(false);
  await reader.locator('.reading-mode button', { hasText: TYPESET }).click();
  await warmedUp(reader, ['raw', 'typeset']);
  const seen = await reader.evaluate(() => warmUpSeen);
  expect(seen.removed).toBe(seen.added);
  expect(seen.inFrame).toBe(false);
  expect(await previewState(reader)).toEqual(before);
  expect(await reader.evaluate(() => [document.querySelectorAll('.message-row').length, parsedData])).toEqual([0, null]);
});

warmTest('an import ends it, and shows what the same import shows with no warm-up under way', async ({ reader }) => {
  await warmedUp(reader, ['raw']);
  const file = workspaceConversation(400);
  // The typeset mode chosen and a file opened at once: the typeset samples, one a task, take
  // a few hundred milliseconds, and the import comes among them.
  const samplesAtStatus = await reader.evaluate(async text => {
    let atStatus = null;
    const shown = quillmarkProbe.importEnd(() => { atStatus = warmUpSeen.removed; });
    setReadingMode('typeset');
    processFile(new File([text], 'warm.json'));
    await shown;
    return atStatus;
  }, file.buffer.toString());
  const [rawSamples, allSamples] = await reader.evaluate(() => [warmUpSteps(false).length, warmUpSteps(false).length + warmUpSteps(true).length]);
  expect(samplesAtStatus).toBeLessThan(allSamples);
  expect(await reader.evaluate(() => warmUpQueue.length)).toBe(0);
  await framesLater(reader);
  const during = await previewState(reader);
  expect(during.status).toBe(successMessage(400, 100));
  expect(during.shown).toBe(true);

  await chooseFile(reader, file);
  await framesLater(reader);
  expect(await previewState(reader)).toEqual(during);
  const seen = await reader.evaluate(() => warmUpSeen);
  expect(seen.removed).toBe(seen.added);
  expect(seen.removed).toBeLessThan(allSamples);
  expect(seen.removed).toBeGreaterThanOrEqual(rawSamples);
  expect(seen.inFrame).toBe(false);
});
