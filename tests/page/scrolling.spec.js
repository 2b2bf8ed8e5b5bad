// Moving through a long preview: End and Home reach the conversation's ends in one press,
// only the rows near the view are in the document, the view never jumps, the scroll bar tells
// where the view is, and a narrow window cuts nothing off.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');
const { writeArchive } = require('../../bench/generate-archive');

// Whether the conversation's first message starts and its last one ends inside the preview's
// visible box, after the page has had a few frames to settle.
function edges(page) {
  return page.evaluate(async () => {
    await quillmarkProbe.frames(12);
    return quillmarkProbe.edges();
  });
}

// The rows in the document: how many, and whether they are the conversation's rows
// [first, last) in order, as their markup gives them once the preview's chrome is left out.
function builtRows(page) {
  return page.evaluate(() => {
    const win = previewWindow;
    const flat = document.createElement('div');
    flat.innerHTML = rowsMarkup(win.parsedData, win.first, win.last);
    return {
      rows: document.getElementsByClassName('message-row').length,
      inOrder: withoutPreviewChrome(win.block).innerHTML === flat.innerHTML && win.block.children.length === win.last - win.first,
    };
  });
}

test.describe('End and Home', () => {
  test('reach the last and the first message in one press, from the moment the status shows', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);

    // End the moment the status shows: it builds the last rows, not every row before them.
    await reader.evaluate(() => {
      quillmarkProbe.importEnd(() => {
        const building = new MutationObserver(() => {});
        building.observe(previewWindow.block, { childList: true });
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true, cancelable: true }));
        window.rowsAfterEnd = quillmarkProbe.rows().length;
        window.rowsBuiltByEnd = building.takeRecords()
          .reduce((sum, record) => sum + [...record.addedNodes].filter(node => node.nodeType === Node.ELEMENT_NODE).length, 0);
      });
    });
    await chooseFile(reader, archive);
    expect(await reader.evaluate(() => parsedData.length)).toBeGreaterThan(2000);
    const during = await edges(reader);
    expect(await reader.evaluate(() => [rowsAfterEnd, rowsBuiltByEnd])).toEqual([expect.any(Number), expect.any(Number)]);
    for (const rows of await reader.evaluate(() => [rowsAfterEnd, rowsBuiltByEnd])) expect(rows).toBeLessThanOrEqual(400);
    expect(during).toMatchObject({ lastInside: true });

    await reader.keyboard.press('Home');
    expect(await edges(reader)).toMatchObject({ firstInside: true });

    // From the middle, with the keys a user presses.
    const keys = [['End', 'lastInside'], ['Home', 'firstInside'], ['Control+End', 'lastInside'], ['Control+Home', 'firstInside']];
    for (const [key, edge] of keys) {
      await reader.locator('#preview-container').evaluate(preview => preview.scrollTo({ top: preview.scrollHeight / 2, behavior: 'instant' }));
      await reader.evaluate(() => quillmarkProbe.frames(12));
      await reader.keyboard.press(key);
      expect((await edges(reader))[edge], key).toBe(true);
    }
  });
});

test.describe('a long conversation', () => {
  test('keeps only the rows near the view in the document, in order, wherever the view goes', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);
    await chooseFile(reader, archive);
    const entries = await reader.evaluate(() => parsedData.length);
    for (const part of [0, 0.5, 0.3, 0.97, 0.02]) {
      const seen = await reader.evaluate(async part => {
        const preview = document.getElementById('preview-container');
        preview.scrollTo({ top: (preview.scrollHeight - preview.clientHeight) * part, behavior: 'instant' });
        await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const view = preview.getBoundingClientRect();
        const middle = view.top + view.height / 2;
        const rows = [...preview.getElementsByClassName('message-row')];
        const atMiddle = rows.findIndex(row => row.getBoundingClientRect().top <= middle && row.getBoundingClientRect().bottom >= middle - 32);
        return { middleRow: previewWindow.first + atMiddle, found: atMiddle >= 0 };
      }, part);
      // Dragging the thumb to a place shows the rows at that place of the conversation.
      expect(seen.found, `at ${part}`).toBe(true);
      expect(Math.abs(seen.middleRow / entries - part), `at ${part}`).toBeLessThan(0.05);
      const built = await builtRows(reader);
      expect(built.rows).toBeLessThanOrEqual(400);
      expect(built.inOrder).toBe(true);
    }
    // Scrolled a screen at a time, as the wheel or Page Down would.
    for (let step = 0; step < 30; step++) {
      await reader.locator('#preview-container').evaluate(preview => preview.scrollBy({ top: preview.clientHeight, behavior: 'instant' }));
      await reader.evaluate(() => new Promise(resolve => requestAnimationFrame(resolve)));
    }
    expect(await builtRows(reader)).toMatchObject({ inOrder: true });
    // Nothing the user did changed a row: the rows are what one flat container of them gives.
    expect(await reader.evaluate(() => {
      const flat = document.createElement('div');
      flat.innerHTML = rowsMarkup(parsedData, 0, parsedData.length);
      return previewMarkup() === flat.innerHTML;
    })).toBe(true);
  });

  test('the row at the top of the view stays where it is while rows above it are built', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);
    await chooseFile(reader, archive);
    await reader.locator('#preview-container').evaluate(preview => preview.scrollTo({ top: preview.scrollHeight / 2, behavior: 'instant' }));
    await reader.evaluate(() => quillmarkProbe.frames(12));
    // Steps of less than a screen, so the row stays in view: the view is on it.
    for (const part of [-0.6, -0.6, -0.9, 0.5, -0.9, -0.9]) {
      const step = Math.round(part * await reader.locator('#preview-container').evaluate(preview => preview.clientHeight));
      const moved = await reader.evaluate(async step => {
        const preview = document.getElementById('preview-container');
        const view = preview.getBoundingClientRect();
        const row = [...preview.getElementsByClassName('message-row')].find(element => element.getBoundingClientRect().bottom > view.top);
        const before = row.getBoundingClientRect().top;
        preview.scrollBy({ top: step, behavior: 'instant' });
        for (let frame = 0; frame < 3; frame++) await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return row.isConnected ? row.getBoundingClientRect().top - before : null;
      }, step);
      expect(moved, `a step of ${step}`).not.toBeNull();
      expect(Math.abs(moved + step), `a step of ${step}`).toBeLessThanOrEqual(1);
    }
  });

  test('the scroll bar tells the conversation\'s length before its rows have been drawn', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);
    await chooseFile(reader, archive);
    const heights = await reader.evaluate(async () => {
      const preview = document.getElementById('preview-container');
      const guessed = preview.scrollHeight;
      // Every row drawn, as printing has them.
      showEveryRow();
      const drawn = preview.scrollHeight;
      showRowsNearView();
      return { guessed, drawn, rows: document.getElementsByClassName('message-row').length };
    });
    expect(Math.abs(heights.guessed / heights.drawn - 1)).toBeLessThan(0.05);
    expect(heights.rows).toBeLessThanOrEqual(400);
  });
});

test.describe('a conversation taller than the engine can lay out', () => {
  // 500 turns of 3,000 lines each, about 36,000,000 px: past the 33,554,431 px at which both
  // engines stop laying out.
  test('End and Home reach its ends, with only the rows near the view in the document', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'tall.json');
    const turns = Array.from({ length: 500 }, (_, i) => ({
      role: i % 2 ? 'model' : 'user', parts: [{ text: `${i}\n${'line\n'.repeat(3000)}${i}` }],
    }));
    fs.writeFileSync(archive, JSON.stringify({ contents: turns }));
    await chooseFile(reader, archive);

    for (const [key, edge] of [['End', 'lastInside'], ['Home', 'firstInside'], ['End', 'lastInside']]) {
      await reader.keyboard.press(key);
      const seen = await edges(reader);
      const height = await reader.evaluate(() => document.getElementById('preview-container').scrollHeight);
      expect(seen[edge], key).toBe(true);
      expect(height, key).toBeLessThan(33_554_431);
      expect(seen.rows, key).toBeLessThanOrEqual(5);
    }
  });
});

test.describe('a narrow window', () => {
  test('at 800 × 600 a long code line scrolls inside its block and nothing passes the preview', async ({ reader }) => {
    await reader.setViewportSize({ width: 800, height: 600 });
    const longLine = `const line = "${'x'.repeat(3000)}";`;
    const archive = JSON.stringify({
      contents: [
        { role: 'user', parts: [{ text: `Look:\n\`\`\`js\n${longLine}\n\`\`\`` }] },
        { role: 'model', parts: [{ text: `Thinking about\n\`\`\`\n${longLine}\n\`\`\``, thought: true }, { text: `It is \`${'y'.repeat(400)}\`` }] },
      ],
    });
    await chooseFile(reader, fileFromText('wide.json', archive));
    await reader.locator('details.thought-box summary').click();
    const boxes = await reader.evaluate(() => {
      const preview = document.getElementById('preview-container');
      const right = preview.getBoundingClientRect().left + preview.clientWidth;
      const past = [...preview.querySelectorAll('.message-row, .message-body, .thought-box, .md-content, pre')]
        .filter(element => element.getBoundingClientRect().right > right + 0.5)
        .map(element => element.className || element.tagName);
      return {
        pageWidth: document.documentElement.scrollWidth,
        previewRight: preview.getBoundingClientRect().right,
        past,
        codeScrolls: [...preview.querySelectorAll('pre')].map(pre => pre.scrollWidth > pre.clientWidth),
      };
    });
    expect(boxes).toEqual({ pageWidth: 800, previewRight: 800, past: [], codeScrolls: [true, true] });
  });
});

test('a thinking box keeps the state the user left it in, however often its row is dropped and built again', async ({ reader }) => {
  const { conversation } = require('./archives');
  await chooseFile(reader, fileFromText('long.json', conversation(3000)));
  const box = reader.locator('.message-row', { hasText: 'Answer 1' }).first().locator('details.thought-box');
  const away = () => reader.evaluate(async () => {
    const preview = document.getElementById('preview-container');
    preview.scrollTo({ top: preview.scrollHeight / 2, behavior: 'instant' });
    await quillmarkProbe.frames(4);
    preview.scrollTo({ top: 0, behavior: 'instant' });
    await quillmarkProbe.frames(4);
  });
  // Rows come and go below it as the view moves a screen at a time.
  const scrollNear = () => reader.evaluate(async () => {
    const preview = document.getElementById('preview-container');
    for (let i = 0; i < 6; i++) {
      preview.scrollBy({ top: 600, behavior: 'instant' });
      await quillmarkProbe.frames(2);
    }
    preview.scrollTo({ top: 0, behavior: 'instant' });
    await quillmarkProbe.frames(4);
  });
  await box.locator('summary').click();
  await away();
  await expect(box).toHaveAttribute('open', '');
  await box.locator('summary').click();
  await scrollNear();
  await expect(box).not.toHaveAttribute('open');
  await away();
  await expect(box).not.toHaveAttribute('open');
});
