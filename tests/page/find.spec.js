// Find and copy over the whole conversation. A long conversation keeps only the rows near the
// view in the document, so the rows elsewhere are searched and copied from their entries, read
// as the document would hold their text.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');

const fixtures = path.join(__dirname, '..', 'fixtures');

// Turns of one line each, with a few that hold what find must see through: a word only in the
// last message, a word in a folded thinking box, and markup that is shown, not searched.
function longConversation(turns) {
  const contents = [];
  for (let i = 0; i < turns; i++) contents.push({ role: i % 2 ? 'model' : 'user', parts: [{ text: `Line ${i}.` }] });
  contents[3000].parts.unshift({ text: 'a hidden zebra thought', thought: true });
  contents[5001].parts = [{ text: 'Some **bold** words & <tags> and `code`' }];
  contents[turns - 1].parts = [{ text: 'the final quokka' }];
  return JSON.stringify({ contents });
}

// What the find shows: the selected text, whether it is in view, and the open boxes.
function shownMatch(page) {
  return page.evaluate(() => {
    const selection = window.getSelection();
    const view = previewContainer.getBoundingClientRect();
    const box = selection.rangeCount === 1 ? selection.getRangeAt(0).getBoundingClientRect() : null;
    return {
      selected: selection.toString(),
      inView: box !== null && box.top >= view.top && box.bottom <= view.bottom,
      rowsInDocument: document.getElementsByClassName('message-row').length,
    };
  });
}

test('a row\'s text read from its entry is the text the document holds for it', async ({ reader }) => {
  const hostile = JSON.stringify({ contents: [
    { role: 'user', parts: [{ text: '**bold `crossed** code` and ``` fenced **not bold** ```' }] },
    { role: 'model', parts: [{ text: 'carriage\r\nreturns\rand\u0000nul and\u00a0no-break &amp; &lt;b&gt; <i>' }] },
    { role: 'user', parts: [{ text: '\n  leading break, then __CODE_BLOCK_x__ and `inline\nbreak`' }] },
    { role: 'model', parts: [{ text: '   ' }, { text: 'spaces only thought', thought: true }] },
  ] });
  const archives = [
    fileFromText('archive.json', fs.readFileSync(path.join(fixtures, 'golden', 'archive.json'), 'utf8')),
    ...['workspace.json', 'content-list.json', 'recording.json'].map(name => path.join(fixtures, 'layouts', name)),
    fileFromText('hostile.json', hostile),
  ];
  for (const archive of archives) {
    await chooseFile(reader, archive);
    const mismatches = await reader.evaluate(() => {
      const wrong = [];
      [...previewWindow.block.children].forEach((row, i) => {
        const entry = previewWindow.parsedData[i];
        const fromEntry = rowText(entry);
        if (fromEntry !== rowTextModel(row).text || fromEntry !== markupText(rowMarkup(entry))) wrong.push({ row: i, fromEntry, inDocument: rowTextModel(row).text });
      });
      return wrong;
    });
    expect(mismatches, archive.name ?? archive).toEqual([]);
  }
});

test.describe('find in a long conversation', () => {
  const turns = 20000;

  test.beforeEach(async ({ reader }) => {
    await chooseFile(reader, fileFromText('long.json', longConversation(turns)));
  });

  test('finds a word in a message never built, builds it, selects the match and brings it into view', async ({ reader }) => {
    expect(await reader.evaluate(() => document.body.textContent.includes('quokka'))).toBe(false);
    expect(await reader.evaluate(() => findInConversation('QUOKKA'))).toEqual({ count: 1, index: 1 });
    expect(await shownMatch(reader)).toMatchObject({ selected: 'quokka', inView: true });
    expect((await shownMatch(reader)).rowsInDocument).toBeLessThanOrEqual(400);
    // And back to a match near the top.
    expect(await reader.evaluate(() => findInConversation('Line 2.'))).toEqual({ count: 1, index: 1 });
    expect(await shownMatch(reader)).toMatchObject({ selected: 'Line 2.', inView: true });
  });

  test('opens the folded box that holds the match, and the box stays open once scrolled away and back', async ({ reader }) => {
    expect(await reader.evaluate(() => findInConversation('zebra'))).toEqual({ count: 1, index: 1 });
    expect(await shownMatch(reader)).toMatchObject({ selected: 'zebra', inView: true });
    await expect(reader.locator('details.thought-box[open]')).toHaveCount(1);
    await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
    await reader.keyboard.press('End');
    await expect(reader.locator('.message-row').last()).toContainText('quokka');
    await expect(reader.locator('details.thought-box[open]')).toHaveCount(0);
    await reader.evaluate(() => findInConversation('Line 3002.'));
    await expect(reader.locator('details.thought-box[open]')).toContainText('a hidden zebra thought');
  });

  test('counts over the text as shown: every message, markup marks not searched, next and previous by number', async ({ reader }) => {
    const counts = await reader.evaluate(async () => {
      const counts = {};
      for (const text of ['Line 1', 'bold', '**bold**', '& <tags>', '&amp;', 'Model', 'code', 'quokka\nUser', '']) counts[text] = (await findInConversation(text)).count;
      return counts;
    });
    expect(counts).toEqual({
      // Line 1, Line 10-19, 100-199, 1000-1999, 10000-19999, less the turns replaced.
      'Line 1': 1 + 10 + 100 + 1000 + 10000 - 1,
      'bold': 1, '**bold**': 0, '& <tags>': 1, '&amp;': 0,
      // The role name of every model message.
      'Model': turns / 2,
      'code': 1, 'quokka\nUser': 0, '': 0,
    });
    // Line 1999 and 19990 to 19998; the last turn is the quokka's. Stepping goes round from the
    // first match to the last and back.
    expect(await reader.evaluate(() => findInConversation('Line 1999'))).toEqual({ count: 10, index: 1 });
    expect(await reader.evaluate(() => stepConversationMatch(-1))).toEqual({ count: 10, index: 10 });
    expect(await shownMatch(reader)).toMatchObject({ selected: 'Line 1999', inView: true });
    expect(await reader.evaluate(() => window.getSelection().anchorNode.parentElement.closest('.message-row').textContent)).toContain('Line 19998.');
    expect(await reader.evaluate(async () => [await stepConversationMatch(1), await stepConversationMatch(1)])).toEqual([{ count: 10, index: 1 }, { count: 10, index: 2 }]);
    expect(await reader.evaluate(() => window.getSelection().anchorNode.parentElement.closest('.message-row').textContent)).toContain('Line 19990.');
    expect(await reader.evaluate(async () => [await findInConversation('nothing like this'), await stepConversationMatch(1)])).toEqual([{ count: 0, index: 0 }, { count: 0, index: 0 }]);
  });

  test('a new import ends the old search: the next step searches the same text in the new conversation', async ({ reader }) => {
    expect(await reader.evaluate(() => findInConversation('Line'))).toMatchObject({ index: 1 });
    await chooseFile(reader, fileFromText('short.json', JSON.stringify({ contents: [
      { role: 'user', parts: [{ text: 'Line one' }] }, { role: 'model', parts: [{ text: 'Line two' }] }] })));
    expect(await reader.evaluate(() => stepConversationMatch(1))).toEqual({ count: 2, index: 1 });
    expect(await shownMatch(reader)).toMatchObject({ selected: 'Line' });
    expect(await reader.evaluate(() => stepConversationMatch(1))).toEqual({ count: 2, index: 2 });
    expect(await reader.evaluate(() => findInConversation('line'))).toEqual({ count: 2, index: 1 });
  });

  // Counts the rows whose texts the page reads itself; the workers' answers pass by it.
  function countRowsReadHere() {
    window.rowsReadHere = 0;
    const pageReading = readConversationText;
    readConversationText = (win, deadline) => {
      const before = win.texts.read;
      const done = pageReading(win, deadline);
      rowsReadHere += win.texts.read - before;
      return done;
    };
  }

  // Four workers on five cores; one on a single core, where the reading still goes to a worker
  // for its memory to go with it.
  test('from the import on, workers read every row\'s text, kept in row order whichever answers first, the page none itself, in either mode', async ({ reader }) => {
    await reader.evaluate(countRowsReadHere);
    for (const [cores, workers] of [[5, 4], [1, 1]]) for (const mode of ['raw', 'typeset']) {
      const read = await reader.evaluate(async ([mode, cores]) => {
        Object.defineProperty(navigator, 'hardwareConcurrency', { value: cores, configurable: true });
        setReadingMode(mode);
        const win = previewWindow;
        // Long enough for four workers; a heading reads differently typeset.
        if (!win.parsedData[0].text.endsWith('padding')) win.parsedData.forEach(entry => { entry.text += ' padding'.repeat(40); });
        win.parsedData[7001].text = '### a heading';
        win.texts = unreadTexts(win.parsedData);
        readTextAside(win);
        const workers = textWorkers.length;
        // The first worker answers last.
        const first = textWorkers[0];
        const keep = first.onmessage;
        first.onmessage = answer => setTimeout(() => keep(answer), 300);
        while (win.texts.read < win.parsedData.length) await new Promise(resolve => setTimeout(resolve, 20));
        const whole = win.parsedData.map(rowText);
        return {
          workers, readHere: rowsReadHere, workersEnded: textWorkers.length === 0,
          same: win.texts.chunks.map(chunk => chunk.text).join('\n') === whole.join('\n'),
          found: [(await findInConversation('final quokka')).count, (await findInConversation('### a heading')).count],
        };
      }, [mode, cores]);
      expect(read, `${mode} on ${cores} cores`).toEqual({ workers, readHere: 0, workersEnded: true, same: true, found: [1, mode === 'raw' ? 1 : 0] });
    }
  });

  test('a find that comes before the texts are read waits for the workers, reading none itself; a later find or the bar closed takes its place', async ({ reader }) => {
    await reader.evaluate(countRowsReadHere);
    const read = await reader.evaluate(async () => {
      const win = previewWindow;
      const restart = () => {
        win.texts = unreadTexts(win.parsedData);
        readTextAside(win);
      };
      const selected = () => window.getSelection().toString();
      restart();
      const waited = findInConversation('final quokka');
      const before = { read: win.texts.read < win.parsedData.length, selected: selected() };
      const answered = await waited;
      const first = { before, answered, selected: selected(), readHere: rowsReadHere };

      restart();
      const replaced = findInConversation('zebra');
      const replacing = findInConversation('Line 2.');
      const second = { replaced: await replaced, replacing: await replacing, selected: selected() };

      window.getSelection().removeAllRanges();
      restart();
      const ended = findInConversation('zebra');
      endConversationFind();
      const third = { ended: await ended, selected: selected(), readHere: rowsReadHere };
      return { first, second, third };
    });
    expect(read).toEqual({
      first: { before: { read: true, selected: '' }, answered: { count: 1, index: 1 }, selected: 'final quokka', readHere: 0 },
      second: { replaced: { count: 0, index: 0 }, replacing: { count: 1, index: 1 }, selected: 'Line 2.' },
      third: { ended: { count: 0, index: 0 }, selected: '', readHere: 0 },
    });
  });

  test('the text read in slices, wherever they stop, is every row\'s text joined by a line break', async ({ reader }) => {
    const read = await reader.evaluate(async () => {
      const win = previewWindow;
      const whole = win.parsedData.map(rowText);
      win.texts = { starts: new Float64Array(win.parsedData.length + 1), chunks: [], read: 0, hurried: false };
      // A slice past its deadline still reads one row; then slices of a few rows; then the rest at once.
      for (let i = 0; i < 3; i++) readConversationText(win, -Infinity);
      while (win.texts.read < 5000) readConversationText(win, performance.now() + 0.2);
      const { starts, chunks } = conversationText(win);
      const joined = chunks.map(chunk => chunk.text).join('\n');
      const rowStarts = [0];
      for (const text of whole) rowStarts.push(rowStarts[rowStarts.length - 1] + text.length + 1);
      // Find counts row by row over the chunks as over the whole text.
      const inRows = whole.reduce((count, text) => count + (text.match(/line 4/giu) || []).length, 0);
      return {
        same: joined === whole.join('\n'),
        startsSame: Array.from(starts).every((start, i) => start === rowStarts[i]),
        found: (await findInConversation('line 4')).count === inRows && inRows > 0,
      };
    });
    expect(read).toEqual({ same: true, startsSame: true, found: true });
  });

  for (const when of ['before the texts are read', 'once they are read']) {
    test(`Select All, then Copy, ${when}, puts the whole conversation on the clipboard, every message in order`, async ({ reader, context }) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await reader.evaluate(countRowsReadHere);
      await reader.evaluate(async early => {
        await navigator.clipboard.writeText('before the copy');
        const win = previewWindow;
        if (early) {
          win.texts = unreadTexts(win.parsedData);
          readTextAside(win);
        } else {
          while (win.texts.read < win.parsedData.length) await new Promise(resolve => setTimeout(resolve, 20));
        }
        document.addEventListener('copy', () => { window.readAtCopy = win.texts.read === win.parsedData.length; }, { capture: true, once: true });
      }, when.startsWith('before'));
      await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
      await reader.keyboard.press('Control+A');
      await reader.keyboard.press('Control+C');
      const clipboard = () => reader.evaluate(() => navigator.clipboard.readText());
      await expect.poll(clipboard).not.toBe('before the copy');
      const copied = await clipboard();
      const at = text => copied.indexOf(text);
      expect(at('Line 0.')).toBeGreaterThanOrEqual(0);
      expect(at('Line 0.')).toBeLessThan(at('a hidden zebra thought'));
      expect(at('a hidden zebra thought')).toBeLessThan(at('Line 9999.'));
      expect(at('Line 9999.')).toBeLessThan(at('the final quokka'));
      expect(copied.split('\n🤖\nModel\n')).toHaveLength(turns / 2 + 1);
      expect(await reader.evaluate(() => ({ readAtCopy, readHere: rowsReadHere }))).toEqual({ readAtCopy: !when.startsWith('before'), readHere: 0 });

      // A selection of some rows copies those rows, as the engine copies them.
      await reader.locator('.message-row').nth(2).dblclick();
      await reader.keyboard.press('Control+C');
      expect(await clipboard()).toBe(await reader.evaluate(() => window.getSelection().toString()));
    });
  }

  test('printing puts every message in the document, and afterwards only those near the view', async ({ reader }) => {
    const rows = () => reader.evaluate(() => document.getElementsByClassName('message-row').length);
    await reader.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
    expect(await rows()).toBe(turns);
    await reader.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    expect(await rows()).toBeLessThanOrEqual(400);
  });
});

test.describe('the page\'s own find bar, in a plain browser', () => {
  test('Ctrl+F opens it; it searches the whole conversation as the user types, steps round, and Esc closes it', async ({ reader }) => {
    await chooseFile(reader, fileFromText('long.json', longConversation(6000)));
    await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
    await reader.keyboard.press('Control+F');
    const input = reader.getByRole('searchbox', { name: '在对话中查找' });
    await expect(input).toBeFocused();
    await input.pressSequentially('quokka');
    await expect(reader.locator('.page-find-status')).toHaveText('第 1 / 1 处');
    await expect(input).toBeFocused();
    expect(await reader.evaluate(() => [...CSS.highlights.get('quillmark-find-current')][0].toString())).toBe('quokka');

    // Line 599 and 5990 to 5998; the last turn is the quokka's.
    await input.fill('Line 599');
    await expect(reader.locator('.page-find-status')).toHaveText('第 1 / 10 处');
    await input.press('Shift+Enter');
    await expect(reader.locator('.page-find-status')).toHaveText('第 10 / 10 处');
    await input.press('Enter');
    await expect(reader.locator('.page-find-status')).toHaveText('第 1 / 10 处');
    await reader.getByRole('button', { name: '下一个' }).click();
    await expect(reader.locator('.page-find-status')).toHaveText('第 2 / 10 处');
    await input.fill('nothing like this');
    await expect(reader.locator('.page-find-status')).toHaveText('无匹配');

    await input.press('Escape');
    await expect(reader.locator('.page-find')).toBeHidden();
    await expect(reader.locator('#preview-container')).toBeFocused();
  });
});
