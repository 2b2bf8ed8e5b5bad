// The choice "导出时包含思考过程" beside the export buttons. On, as it starts, both exports are
// today's bytes (the golden files pin them). Off, they are the documents of the same archive
// with no thinking in it: the rows, notes and answers all stay, and the command-line
// converter's includeThinking gives the window's bytes.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');

const fixtures = path.join(__dirname, '..', 'fixtures');
const archives = [
  ['a workspace export with thinking chunks', path.join(fixtures, 'golden', 'archive.json')],
  ['the workspace export of every part', path.join(fixtures, 'layouts', 'workspace.json')],
  ['a content list with a tool loop', path.join(fixtures, 'layouts', 'content-list.json')],
  ['a chat recording', path.join(fixtures, 'layouts', 'recording.json')],
];

// Thinking that reads like the markup around it, and a box the user opened: leaving it out
// must take the whole box, open or not, and nothing after it.
const markupLikeThinking = JSON.stringify({ contents: [
  { role: 'user', parts: [{ text: 'Ask' }] },
  { role: 'model', parts: [{ text: '</details> and\n                </details>\n```\n</details>\n```', thought: true }, { text: 'The answer stays.' }] },
  { role: 'user', parts: [{ text: 'Again' }] },
  { role: 'model', parts: [{ text: 'second **plan**', thought: true }, { text: 'Second answer.' }] },
] });

// Both documents, saved through the buttons and read back.
async function saveBoth(reader, dir) {
  const saved = {};
  for (const [button, kind] of [['#dl-md-btn', 'markdown'], ['#dl-html-btn', 'html']]) {
    const download = reader.waitForEvent('download');
    await reader.locator(button).click();
    const target = fs.mkdtempSync(path.join(dir, `${kind}-`));
    await (await download).saveAs(path.join(target, kind));
    saved[kind] = fs.readFileSync(path.join(target, kind), 'utf8');
  }
  return saved;
}

// The two documents the same archive gives when none of its entries has thinking: built by the
// core from the preview's own entries, every thought emptied, and the rows as the engine's
// parser gives them (as the window saves them).
function documentsWithNoThinking(reader) {
  return reader.evaluate(() => {
    const cleared = parsedData.map(entry => ({ ...entry, thought: '' }));
    const flat = document.createElement('div');
    flat.innerHTML = rowsMarkup(cleared, 0, cleared.length);
    return {
      markdown: buildMarkdownDocument(cleared, { fileName: originalFileName }),
      html: buildOfflineDocument(flat.innerHTML, {
        fileName: originalFileName, styleText: document.querySelector('style').textContent, partsStyleText: partsStyleFor(parsedData),
      }),
      thoughts: parsedData.map(entry => entry.thought).filter(thought => thought !== ''),
    };
  });
}

test('the choice starts on, sits beside the export buttons, and Tab and Space reach it', async ({ reader }) => {
  const choice = reader.getByRole('checkbox', { name: '导出时包含思考过程' });
  await expect(choice).toBeChecked();
  await expect(reader.locator('.actions')).toContainText('导出时包含思考过程');
  await reader.locator('#dl-md-btn').focus();
  await reader.keyboard.press('Tab');
  await expect(choice).toBeFocused();
  await reader.keyboard.press('Space');
  await expect(choice).not.toBeChecked();
});

test.describe('exports with the thinking left out', () => {
  // Times in the fixtures are shown in the viewer's zone.
  test.use({ timezoneId: 'UTC' });

  for (const [name, file] of [...archives, ['thinking that reads like markup, its box opened', fileFromText('markup.json', markupLikeThinking)]]) {
    test(`${name}: both documents are those of the archive with no thinking, and the converter's`, async ({ reader, tempDir }) => {
      reader.on('dialog', dialog => dialog.accept());
      await chooseFile(reader, file);
      const boxes = reader.locator('details.thought-box');
      if (await boxes.count() > 0) await boxes.first().locator('summary').click();
      await reader.getByRole('checkbox', { name: '导出时包含思考过程' }).uncheck();
      const saved = await saveBoth(reader, tempDir);

      const expected = await documentsWithNoThinking(reader);
      expect(expected.thoughts.length).toBeGreaterThan(0);
      expect(saved.markdown).toBe(expected.markdown);
      expect(saved.html).toBe(expected.html);
      for (const thought of expected.thoughts) expect(saved.markdown).not.toContain(thought);
      expect(saved.html).not.toContain('thought-box"');
      expect(saved.markdown).not.toContain('Thinking Process');

      // The converter runs the core alone; its documents are the window's.
      const text = typeof file === 'string' ? fs.readFileSync(file, 'utf8') : file.buffer.toString('utf8');
      const converted = await reader.evaluate(({ text, fileName }) => ['markdown', 'html'].map(format => convertArchiveText(text, {
        fileName, format, styleText: document.querySelector('style').textContent, includeThinking: false,
      })), { text, fileName: path.basename(typeof file === 'string' ? file : file.name) });
      expect(converted[0]).toBe(saved.markdown);
      // The window saves the box the user opened; with the thinking out there is none left.
      expect(converted[1]).toBe(saved.html);
    });
  }

  test('switched back on, both documents are today\'s bytes again', async ({ reader, tempDir }) => {
    reader.on('dialog', dialog => dialog.accept());
    const golden = path.join(fixtures, 'golden');
    await chooseFile(reader, path.join(golden, 'archive.json'));
    // Opened, as the golden page was saved.
    await reader.locator('details.thought-box summary').first().click();
    const choice = reader.getByRole('checkbox', { name: '导出时包含思考过程' });
    await choice.uncheck();
    await saveBoth(reader, tempDir);
    await choice.check();
    const saved = await saveBoth(reader, tempDir);
    expect(saved.markdown).toBe(fs.readFileSync(path.join(golden, 'archive.json_restored.md'), 'utf8'));
    expect(saved.html).toBe(fs.readFileSync(path.join(golden, 'archive.json_offline.html'), 'utf8'));
  });
});
