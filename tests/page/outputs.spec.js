// The page's outputs are a file format: the preview's rows, the style sheet the offline
// page copies, and both export documents. This pins them, byte for byte, to the files in
// tests/fixtures/golden, so that work on speed or structure cannot change what users save.
// On a mismatch the actual file is left in the test's output folder; after a deliberate
// change of format, copy it over the golden file and say why in the commit.
const fs = require('fs');
const path = require('path');
const { test, expect, chooseFile } = require('./helpers');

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
    rows: document.getElementById('preview-container').innerHTML,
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
