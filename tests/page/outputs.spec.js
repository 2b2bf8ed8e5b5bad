// The page's outputs are a file format: the preview's rows, the style sheet the offline
// page copies, and both export documents. This pins them, byte for byte, to the files in
// tests/fixtures/golden, so that work on speed or structure cannot change what users save.
// On a mismatch the actual file is left in the test's output folder; after a deliberate
// change of format, copy it over the golden file and say why in the commit.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');
const { conversation } = require('./archives');

const goldenDir = path.join(__dirname, '..', 'fixtures', 'golden');

function expectSameBytes(actual, goldenName, testInfo) {
  const expected = fs.readFileSync(path.join(goldenDir, goldenName));
  if (!actual.equals(expected)) fs.writeFileSync(testInfo.outputPath(goldenName), actual);
  expect(actual.equals(expected), `${goldenName} differs from the golden file`).toBe(true);
}

test('the rows, the style sheet and both exports stay byte for byte the same', async ({ reader, tempDir }, testInfo) => {
  reader.on('dialog', dialog => dialog.accept());
  await chooseFile(reader, path.join(goldenDir, 'archive.json'));
  await expect(reader.locator('#status-box')).toHaveClass('status-success');
  // An opened box must be saved open.
  await reader.locator('details.thought-box summary').first().click();

  const { rows, sheet } = await reader.evaluate(() => ({
    rows: previewMarkup(),
    sheet: document.querySelector('style').textContent,
  }));
  expectSameBytes(Buffer.from(rows), 'preview.html', testInfo);
  expectSameBytes(Buffer.from(sheet), 'style.css', testInfo);

  for (const [button, goldenName] of [['#dl-md-btn', 'archive.json_restored.md'], ['#dl-html-btn', 'archive.json_offline.html']]) {
    const download = reader.waitForEvent('download');
    await reader.locator(button).click();
    const target = path.join(tempDir, goldenName);
    await (await download).saveAs(target);
    expectSameBytes(fs.readFileSync(target), goldenName, testInfo);
  }
});

// Hundreds of rows, more than the preview shows at first, with every kind of text the
// benchmark's generator makes. The files would be megabytes, so only their SHA-256
// digests are pinned (a change to the generator, or to how its workspace layout is read,
// changes them too).
const { writeArchive } = require('../../bench/generate-archive');

const bigArchiveDigests = {
  rows: 'fdcf0545502bebd970ca9eb3521eff38e5fba7e3f6ce9df0852ca3819ea915bd',
  markdown: 'e01bd1464c14eb2a8b870f6fe8762023c0aebda6f70cd3728f0202754cbe7131',
  offline: '9f65d33faad2e40d9ca714a70c8246bf565da1bf656a652d35360aa0964d9a53',
};

function sha256(bytes) {
  return require('crypto').createHash('sha256').update(bytes).digest('hex');
}

test('a long archive gives the same rows and exports, even when saved at once', async ({ reader, tempDir }, testInfo) => {
  reader.on('dialog', dialog => dialog.accept());
  const archive = path.join(tempDir, 'long.json');
  writeArchive(1, archive, 20261215);

  // The offline page is asked for in the very task that shows the success, before the
  // preview has had a frame to add more rows: the saved page must still hold them all.
  await reader.evaluate(() => {
    quillmarkProbe.importEnd(() => {
      window.rowsWhenSaved = quillmarkProbe.rows().length;
      document.getElementById('dl-html-btn').click();
    });
  });
  const offlineDownload = reader.waitForEvent('download');
  await chooseFile(reader, archive);
  const saved = {};
  await (await offlineDownload).saveAs(path.join(tempDir, 'long.json_offline.html'));
  saved.offline = fs.readFileSync(path.join(tempDir, 'long.json_offline.html'));
  expect(await reader.evaluate(() => window.rowsWhenSaved)).toBeLessThan(100);

  const markdownDownload = reader.waitForEvent('download');
  await reader.locator('#dl-md-btn').click();
  await (await markdownDownload).saveAs(path.join(tempDir, 'long.json_restored.md'));
  saved.markdown = fs.readFileSync(path.join(tempDir, 'long.json_restored.md'));
  const rows = Buffer.from(await reader.evaluate(() => previewMarkup()));

  const actual = { rows: sha256(rows), markdown: sha256(saved.markdown), offline: sha256(saved.offline) };
  if (actual.rows !== bigArchiveDigests.rows) fs.writeFileSync(testInfo.outputPath('long-preview.html'), rows);
  if (actual.offline !== bigArchiveDigests.offline) fs.writeFileSync(testInfo.outputPath('long.json_offline.html'), saved.offline);
  expect(actual).toEqual(bigArchiveDigests);
});

// The preview holds only the rows near the view; the offline page must still hold what one
// flat container of every row gives, a box the user opened saved open, though its row has
// long left the document; and scrolled back to, the box is open again.
test('the offline page holds the rows as one flat container of them would', async ({ reader, tempDir }) => {
  reader.on('dialog', dialog => dialog.accept());
  await chooseFile(reader, fileFromText('blocks.json', conversation(600)));
  const boxes = reader.locator('details.thought-box');
  await boxes.nth(3).scrollIntoViewIfNeeded();
  await boxes.nth(3).locator('summary').click();
  await expect(boxes.nth(3)).toHaveAttribute('open', '');
  const openRow = await reader.evaluate(() => previewWindow.first + [...previewWindow.block.children].findIndex(row => row.querySelector('details[open]') !== null));

  await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
  await reader.keyboard.press('End');
  await expect(reader.locator('.message-row').last()).toContainText('Answer 599');
  expect(await reader.evaluate(() => document.querySelector('details[open]'))).toBeNull();

  const flat = await reader.evaluate(openRow => {
    const container = document.createElement('div');
    container.innerHTML = rowsMarkup(parsedData, 0, parsedData.length);
    container.children[openRow].querySelector('details').open = true;
    return container.innerHTML;
  }, openRow);
  expect(flat.split(' open=""')).toHaveLength(2);
  const download = reader.waitForEvent('download');
  await reader.locator('#dl-html-btn').click();
  const target = path.join(tempDir, 'blocks.json_offline.html');
  await (await download).saveAs(target);
  const saved = fs.readFileSync(target, 'utf8');
  expect(saved.includes(`<div id="preview-container">${flat}</div>`)).toBe(true);

  await reader.keyboard.press('Home');
  await expect(reader.locator('details[open]')).toHaveCount(1);
  await expect(reader.locator('details[open]')).toContainText(`Thinking ${openRow}`);
});

// Rows never built go into the offline page as their markup is, unless the HTML parser would
// rewrite it: each of these texts, far from the view, must come out as the parser gives it.
test('rows never built come out as the parser gives them, however their text reads', async ({ reader }) => {
  const texts = [
    '**bold `crossed** code`', '`code **bold` out**', 'carriage\r\nreturn', 'lone\rreturn', 'nul\u0000here',
    'no\u00a0break', '**a** and `b` well nested', '&amp; <b> "quoted"', '```\nfenced **x** `y`\n```',
    'return\r\nand **bold `crossed** code`', 'no\u00a0break, `code **bold` out**',
  ];
  // The parser makes a NUL in an address U+FFFD rather than dropping it as in text.
  const cases = [...texts.map(text => [{ text }]), [
    { text: 'carriage\r\nreturn\u00a0beside' }, { fileData: { mimeType: 'text/plain', fileUri: 'https://files.example/a\u0000b\u00a0c' } },
  ]];
  const contents = [];
  for (let i = 0; i < 300; i++) contents.push({ role: i % 2 ? 'model' : 'user', parts: i < 250 ? [{ text: `Line ${i}` }] : cases[i % cases.length] });
  // And the workspace's export, every kind of part, many times over.
  const workspace = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'layouts', 'workspace.json'), 'utf8'));
  workspace.chunkedPrompt.chunks = Array.from({ length: 30 }, () => workspace.chunkedPrompt.chunks).flat();
  for (const archive of [{ contents }, workspace]) {
    await chooseFile(reader, fileFromText('rewritten.json', JSON.stringify(archive)));
    expect(await reader.evaluate(() => previewWindow.last < previewWindow.parsedData.length / 2)).toBe(true);
    expect(await reader.evaluate(() => {
      const flat = document.createElement('div');
      flat.innerHTML = rowsMarkup(parsedData, 0, parsedData.length);
      return previewMarkup() === flat.innerHTML;
    })).toBe(true);
  }
});
