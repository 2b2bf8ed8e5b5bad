// Moving through a long preview: End and Home reach the conversation's ends in one press
// while the preview fills and after, the scroll bar tells where the view is, and a narrow
// window cuts nothing off.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');
const { writeArchive } = require('../../bench/generate-archive');

// Whether the conversation's first message starts and its last one ends inside the preview's
// visible box (a message may be taller than the window).
function edges(page) {
  return page.evaluate(() => {
    const preview = document.getElementById('preview-container');
    const view = preview.getBoundingClientRect();
    const rows = preview.getElementsByClassName('message-row');
    const within = y => y >= view.top - 1 && y <= view.bottom + 1;
    return {
      rows: rows.length,
      entries: parsedData.length,
      firstInside: within(rows[0].getBoundingClientRect().top),
      lastInside: within(rows[rows.length - 1].getBoundingClientRect().bottom),
    };
  });
}

async function settle(page) {
  await page.evaluate(() => new Promise(resolve => {
    let frames = 12;
    const next = () => (--frames === 0 ? resolve() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }));
}

test.describe('End and Home', () => {
  test('reach the last and the first message in one press, while the preview fills and after', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);

    // End the moment the status shows, with nearly every row still to come: it puts in the
    // last rows, not every row before them.
    await reader.evaluate(() => {
      const statusBox = document.getElementById('status-box');
      const observer = new MutationObserver(() => {
        if (!statusBox.textContent.startsWith('✅')) return;
        observer.disconnect();
        const rows = document.getElementsByClassName('message-row');
        window.rowsAtEnd = rows.length;
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true, cancelable: true }));
        window.rowsAfterEnd = rows.length;
      });
      observer.observe(statusBox, { childList: true, characterData: true, subtree: true });
    });
    await chooseFile(reader, archive);
    await settle(reader);
    const during = await edges(reader);
    const { rowsAtEnd, rowsAfterEnd } = await reader.evaluate(() => ({ rowsAtEnd, rowsAfterEnd }));
    expect(during.entries).toBeGreaterThan(2000);
    expect(rowsAfterEnd - rowsAtEnd).toBeGreaterThan(0);
    expect(rowsAfterEnd - rowsAtEnd).toBeLessThanOrEqual(20);
    expect(during).toMatchObject({ lastInside: true });

    // The rows the fill adds above the view leave it on the last message.
    await reader.waitForFunction(() => document.getElementsByClassName('message-row').length === parsedData.length);
    const filled = await edges(reader);
    expect(filled).toMatchObject({ rows: filled.entries, lastInside: true });

    await reader.keyboard.press('Home');
    await settle(reader);
    expect(await edges(reader)).toMatchObject({ firstInside: true });

    // After the fill, from the middle, with the keys a user presses.
    const keys = [['End', 'lastInside'], ['Home', 'firstInside'], ['Control+End', 'lastInside'], ['Control+Home', 'firstInside']];
    for (const [key, edge] of keys) {
      await reader.locator('#preview-container').evaluate(preview => preview.scrollTo({ top: preview.scrollHeight / 2, behavior: 'instant' }));
      await settle(reader);
      await reader.keyboard.press(key);
      await settle(reader);
      expect((await edges(reader))[edge], key).toBe(true);
    }
  });

  test('rows scrolled to while the preview fills show at once, and the rows keep their order', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);
    await reader.evaluate(() => {
      const statusBox = document.getElementById('status-box');
      const observer = new MutationObserver(() => {
        if (!statusBox.textContent.startsWith('✅')) return;
        observer.disconnect();
        window.rowsBefore = document.getElementsByClassName('message-row').length;
        const preview = document.getElementById('preview-container');
        for (const part of [0.5, 0.3]) preview.scrollTo({ top: preview.scrollHeight * part, behavior: 'instant' });
      });
      observer.observe(statusBox, { childList: true, characterData: true, subtree: true });
    });
    await chooseFile(reader, archive);
    // The frame after the scroll: the rows at the view are there, though the fill is far from them.
    const seen = await reader.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(() => {
      const preview = document.getElementById('preview-container');
      const view = preview.getBoundingClientRect();
      const rows = [...preview.getElementsByClassName('message-row')];
      const shown = rows.filter(row => {
        const box = row.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      resolve({ rows: rows.length, entries: parsedData.length, shown: shown.length, rowsBefore });
    }, 0))));
    expect(seen.shown).toBeGreaterThan(0);
    expect(seen.rows).toBeLessThan(seen.entries);
    expect(seen.rowsBefore).toBeLessThan(100);

    await reader.waitForFunction(() => previewFill === null);
    // What one flat container holding every row in order gives.
    expect(await reader.evaluate(() => {
      const flat = document.createElement('div');
      flat.innerHTML = rowsMarkup(parsedData, 0, parsedData.length);
      return previewMarkup() === flat.innerHTML;
    })).toBe(true);
  });

  test('the scroll bar tells where the view is before the rows have been drawn', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'long.json');
    writeArchive(8, archive, 7);
    await chooseFile(reader, archive);
    const heights = await reader.evaluate(async () => {
      const preview = document.getElementById('preview-container');
      previewMarkup();
      await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const guessed = preview.scrollHeight;
      // Every row drawn, as a user scrolling through all of them would have them.
      const sheet = new CSSStyleSheet();
      sheet.replaceSync('.preview-block { content-visibility: visible !important; }');
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      const drawn = preview.scrollHeight;
      return { guessed, drawn };
    });
    expect(Math.abs(heights.guessed / heights.drawn - 1)).toBeLessThan(0.05);
  });
});

test.describe('a conversation taller than the engine can lay out', () => {
  // 500 turns of 3,000 lines each, about 36,000,000 px: past the 33,554,431 px at which both
  // engines stop laying out.
  test('End and Home reach its ends, and only the blocks on screen are drawn', async ({ reader, tempDir }) => {
    const archive = path.join(tempDir, 'tall.json');
    const turns = Array.from({ length: 500 }, (_, i) => ({
      role: i % 2 ? 'model' : 'user', parts: [{ text: `${i}\n${'line\n'.repeat(3000)}${i}` }],
    }));
    fs.writeFileSync(archive, JSON.stringify({ contents: turns }));
    await chooseFile(reader, archive);
    await reader.evaluate(() => {
      completePreview();
      window.drawnBlocks = new Set();
      for (const block of document.querySelectorAll('.preview-block')) {
        block.addEventListener('contentvisibilityautostatechange', event => {
          if (event.skipped) drawnBlocks.delete(block);
          else drawnBlocks.add(block);
        });
      }
    });

    for (const [key, edge] of [['End', 'lastInside'], ['Home', 'firstInside'], ['End', 'lastInside']]) {
      await reader.keyboard.press(key);
      await settle(reader);
      const seen = await edges(reader);
      const layout = await reader.evaluate(() => ({
        height: document.getElementById('preview-container').scrollHeight, drawn: drawnBlocks.size,
      }));
      expect(seen[edge], key).toBe(true);
      expect(layout.height, key).toBeLessThan(33_554_431);
      expect(layout.drawn, key).toBeLessThanOrEqual(3);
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
