// A 100 MB archive, made at test time. Kept apart from the other import tests because
// laying out that much text takes the browser minutes on a loaded machine.
const path = require('path');
const { test, expect, successMessage, chooseFile, status } = require('./helpers');
const { writeLargeArchive } = require('./archives');

test('a 100 MB archive imports whole, shows both its ends and exports every row', async ({ reader, tempDir }) => {
  test.setTimeout(800_000);
  const file = path.join(tempDir, 'large.json');
  const { turns, thoughts } = writeLargeArchive(file, 100 * 1024 * 1024);
  await chooseFile(reader, file, 700_000);
  expect(await status(reader)).toEqual({ text: successMessage(turns, thoughts), className: 'status-success' });
  await expect(reader.locator('.message-row').first()).toContainText('0 The model weighs');
  await reader.locator('#preview-container').click();
  await reader.keyboard.press('End');
  await expect(reader.locator('.message-row').last()).toContainText(`${turns - 1} The model weighs`);
  await expect(reader.locator('.message-row').last()).toBeInViewport();
  // Every row is in the offline page, also those never built.
  expect(await reader.evaluate(() => {
    const markup = previewMarkup();
    const count = text => markup.split(text).length - 1;
    return [count('<div class="message-row'), count('<details class="thought-box">')];
  })).toEqual([turns, thoughts]);
});
