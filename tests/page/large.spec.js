// A 100 MB archive, made at test time. Kept apart from the other import tests because
// laying out that much text takes the browser minutes on a loaded machine.
const path = require('path');
const { test, expect, successMessage, chooseFile, status } = require('./helpers');
const { writeLargeArchive } = require('./archives');

test('a 100 MB archive imports whole and renders every row', async ({ reader, tempDir }) => {
  test.setTimeout(800_000);
  const file = path.join(tempDir, 'large.json');
  const { turns, thoughts } = writeLargeArchive(file, 100 * 1024 * 1024);
  await chooseFile(reader, file, 700_000);
  expect(await status(reader)).toEqual({ text: successMessage(turns, thoughts), className: 'status-success' });
  // The first rows come with the status; the rest follow in slices.
  await expect(reader.locator('.message-row')).toHaveCount(turns, { timeout: 300_000 });
  expect(await reader.locator('details.thought-box').count()).toBe(thoughts);
});
