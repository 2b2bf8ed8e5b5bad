// A message too long to lay out in one frame is drawn in pieces near the view: the pieces must
// render to the whole text's markup, and the reader must not be able to tell otherwise.
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const fc = require('fast-check');
const { test, expect, chooseFile, fileFromText } = require('./helpers');

const SEED = Number(process.env.QUILLMARK_PROPERTY_SEED || 20270104);

// Texts made of what starts, ends or holds open a block or a run in either renderer.
const markdownUnit = fc.constantFrom('```', '~~~', '`', '**', '*', '\n', '\n\n', '\r\n', '- ', '1. ', '2) ', '    ', '> ', '# ',
  '===', '---', '| a | b |\n|---|---|\n', '| c | d |\n', '$$', '$x$', '[x]: https://a.example\n', '[x]', 'word ', '中文', '\0');
const markdownText = fc.string({ unit: markdownUnit, minLength: 20, maxLength: 300 });

test.describe('a long text cut into pieces', () => {
  test('renders, piece by piece, to the whole text\'s markup in both modes', async ({ reader }) => {
    const texts = fc.sample(markdownText, { seed: SEED, numRuns: 300 });
    const failures = await reader.evaluate(samples => samples.flatMap(text => [false, true].flatMap(typeset => {
      const cutter = textCutter(text, typeset, 12);
      while (!cutter.done) cutter.next();
      const joined = cutter.pieces.map(piece => textMarkup(piece, typeset)).join('');
      const asParsed = typeset ? text.replace(/\r\n?/g, '\n').replace(/\0/g, '\ufffd') : text;
      return joined === textMarkup(text, typeset) && [text, asParsed].includes(cutter.pieces.join('')) ? [] : [{ text, typeset, pieces: cutter.pieces }];
    })), texts);
    expect(failures).toEqual([]);
    // The samples cut somewhere, or the property would hold of texts left whole.
    expect(await reader.evaluate(samples => samples.filter(text => textCutter(text, false, 12).pieces.length > 1).length, texts)).toBeGreaterThan(100);
  });
});

// An answer of about 100 KB of headings, nested lists, tables and code, with a word of its own
// at its start and at its end, among a few ordinary turns; `turns` of them before it.
function longAnswerArchive(turns) {
  const sections = [];
  for (let i = 0; sections.join('').length < 100_000; i++) {
    sections.push(`### ${i}. Section about **walrus** number ${i}\n\n*   **first**: the ${i}th point\n    1.  **nested**: with \`code ${i}\`\n`
      + `        *   deeper still, ${'and more words '.repeat(4)}\n*   **second**: point\n\n| name | value |\n|---|---|\n| row ${i} | \`${i}\` |\n\n`
      + `\`\`\`js\nconst value = ${i};\n\nconsole.log(value);\n\`\`\`\n\n---\n\n`);
  }
  const answer = `walrusfirst opens it.\n\n${sections.join('')}walruslast closes it.`;
  const contents = [];
  for (let i = 0; i < turns; i++) contents.push({ role: i % 2 ? 'model' : 'user', parts: [{ text: `turn ${i}` }] });
  contents.push({ role: 'user', parts: [{ text: 'the long question' }] }, { role: 'model', parts: [{ text: answer }] },
    { role: 'user', parts: [{ text: 'thanks' }] }, { role: 'model', parts: [{ text: 'you are welcome' }] });
  return { answer, sections: sections.length, file: fileFromText('long.json', JSON.stringify({ contents })), row: turns + 1 };
}

function pdfText(pdf) {
  return childProcess.execFileSync('pdftotext', ['-enc', 'UTF-8', '-', '-'], { input: pdf, encoding: 'utf8' });
}

const CASES = [
  ['a short conversation, as written', 0, 'raw'],
  ['a short conversation, typeset', 0, 'typeset'],
  ['a long conversation, typeset', 200, 'typeset'],
];

test.describe('a long answer in the preview', () => {
  for (const [name, turns, mode] of CASES) {
    test(`${name}: drawn near the view only, yet found, copied, printed and exported whole`, async ({ reader, context, tempDir }) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await reader.evaluate(chosen => setReadingMode(chosen), mode);
      const { answer, sections, file, row } = longAnswerArchive(turns);
      await chooseFile(reader, file);
      // Scrolled through from the answer's start to its end, a screen a frame, as a reader would.
      const scrolled = await reader.evaluate(async target => {
        const preview = document.getElementById('preview-container');
        const drawn = () => builtRow(previewWindow, target).textContent;
        showRow(previewWindow, target);
        let most = 0;
        for (let step = 0; step < 1000 && !drawn().includes('walruslast'); step++) {
          preview.scrollBy({ top: preview.clientHeight, behavior: 'instant' });
          await quillmarkProbe.frames(1);
          most = Math.max(most, drawn().length);
        }
        return { most, last: drawn().includes('walruslast') };
      }, row);
      expect(scrolled.last).toBe(true);
      expect(scrolled.most).toBeLessThan(answer.length / 2);

      // The find reaches the start, far from the view, and shows it.
      expect(await reader.evaluate(() => findInConversation('walrusfirst'))).toEqual({ count: 1, index: 1 });
      expect(await reader.evaluate(() => window.getSelection().toString())).toBe('walrusfirst');
      await expect(reader.getByText('walrusfirst opens it.')).toBeInViewport();
      expect(await reader.evaluate(async () => (await findInConversation('walrus number')).count)).toBe(sections);

      // Select All + Copy takes the whole answer, as its text is shown.
      await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
      await reader.keyboard.press('Control+A');
      await reader.keyboard.press('Control+C');
      const copied = await reader.evaluate(() => navigator.clipboard.readText());
      expect(copied).toContain('walrusfirst opens it.');
      expect(copied).toContain('walruslast closes it.');
      expect(copied).toBe(await reader.evaluate(() => conversationText(previewWindow).chunks.map(chunk => chunk.text).join('\n')));

      // The offline page is the converter's, byte for byte.
      const download = reader.waitForEvent('download');
      await reader.locator('#dl-html-btn').click();
      const saved = path.join(tempDir, 'offline.html');
      await (await download).saveAs(saved);
      const converted = await reader.evaluate(({ text, typeset }) => convertArchiveText(text, {
        fileName: 'long.json', format: 'html', styleText: document.querySelector('style').textContent, typeset,
      }), { text: file.buffer.toString('utf8'), typeset: mode === 'typeset' });
      expect(fs.readFileSync(saved, 'utf8') === converted, 'the saved offline page is the converter\'s').toBe(true);

      const printed = pdfText(await reader.pdf());
      expect(printed).toContain('walruslast');
      expect(printed).toContain('walrusfirst');
    });
  }
});
