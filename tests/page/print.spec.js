// Printing in a plain browser: the page lays itself out for paper and puts every message on
// it, also the rows a long conversation keeps out of the document, with no host around it.
// Printed to PDF by Chromium and read back with poppler's pdftotext.
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { test, expect, chooseFile, fileFromText, builtPageDir } = require('./helpers');
const { conversation } = require('./archives');

const portablePath = path.join(builtPageDir, '..', 'quillmark-reader.html');
const MESSAGES = 300;

function pdfText(pdf) {
  return childProcess.execFileSync('pdftotext', ['-enc', 'UTF-8', '-', '-'], { input: pdf, encoding: 'utf8' });
}

// The page served as usual, and the portable file alone in an empty folder.
const editions = [
  ['the page', test.extend({ shown: async ({ reader }, use) => use(reader) })],
  ['the portable file', test.extend({
    shown: async ({ page, tempDir }, use) => {
      if (!fs.existsSync(portablePath)) throw new Error(`${portablePath} is missing: build it with make web`);
      const file = path.join(tempDir, 'quillmark-reader.html');
      fs.copyFileSync(portablePath, file);
      const errors = [];
      page.on('pageerror', error => errors.push(error.message));
      await page.goto(pathToFileURL(file).href);
      await use(page);
      expect(errors, 'uncaught errors in the page').toEqual([]);
    },
  })],
];

test('a print is named after the conversation shown, also once a later import has failed', async ({ reader }) => {
  expect(await reader.evaluate(() => conversationFileName())).toBeNull();
  await chooseFile(reader, fileFromText('shown.json', conversation(2)));
  await chooseFile(reader, fileFromText('broken.json', '{'));
  await expect(reader.locator('#status-box')).toHaveText('❌ 解析错误，请确认是否为有效 JSON 文件。');
  expect(await reader.evaluate(() => conversationFileName())).toBe('shown.json');
});

for (const [edition, editionTest] of editions) {
  editionTest(`${edition} prints every message of a long conversation in order, boxes as the user left them`, async ({ shown }) => {
    await chooseFile(shown, fileFromText('long.json', conversation(MESSAGES)));
    const rows = () => shown.evaluate(() => document.getElementsByClassName('message-row').length);
    expect(await rows(), 'a long conversation keeps only the rows near the view').toBeLessThan(MESSAGES);
    // Row 1's thinking box opened, row 5's left closed.
    await shown.locator('details.thought-box summary').first().click();

    const text = pdfText(await shown.pdf());
    expect(text).toContain('预览: long.json');
    const numbers = [...text.matchAll(/\b(?:Question|Answer) (\d+)\b/g)].map(match => Number(match[1]));
    expect(numbers).toEqual(Array.from({ length: MESSAGES }, (_, i) => i));
    expect(text).toMatch(/\bThinking 1\b/);
    expect(text).not.toMatch(/\bThinking 5\b/);
    for (const control of ['拖拽 JSON 存档至此', '导出纯文本 Markdown', '解析成功']) expect(text).not.toContain(control);

    // Once printed the preview holds only the rows near the view again.
    await expect.poll(rows).toBeLessThan(MESSAGES);
  });
}

test('a print from the middle of a long conversation leaves the rows near the view built', async ({ reader }) => {
  await chooseFile(reader, fileFromText('long.json', conversation(MESSAGES)));
  const middle = await reader.evaluate(async () => {
    const preview = document.getElementById('preview-container');
    preview.scrollTo({ top: preview.scrollHeight / 2, behavior: 'instant' });
    await quillmarkProbe.frames(3);
    return previewWindow.first;
  });
  expect(middle).toBeGreaterThan(0);
  expect(pdfText(await reader.pdf())).toContain(`Answer ${MESSAGES - 1}`);
  // The rows above the view and those below are dropped in one step.
  await expect.poll(() => reader.evaluate(() => [previewWindow.block.children.length === previewWindow.last - previewWindow.first, previewWindow.first > 0])).toEqual([true, true]);
});
