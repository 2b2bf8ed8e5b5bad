// The typeset reading mode ("排版阅读") beside the messages as written ("原文"): the switch and
// what it keeps, find and export in the mode, and what an archive's Markdown may never do.
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { test, expect, fileFromText, chooseFile } = require('./helpers');

const TYPESET = '排版阅读';
const RAW = '原文';
const PNG_PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const ANSWER = [
  '### The Geometry of the Cut',
  '*   **`Projects` Table:** one row a project',
  '    *   nested item',
  '',
  '| name | weight |',
  '|---|---|',
  '| walrus | 1200 |',
  '',
  '```python',
  'def tusk(): return "ivory"',
  '```',
  '',
  'Euler: $e^{i\\pi} + 1 = 0$, and prices stay text: $5 and $10.',
  '',
  '**“模型”**的回答',
].join('\n');

// A conversation long enough to be windowed, with the rich answer every tenth turn.
function richConversation(turns) {
  const contents = [];
  for (let i = 0; i < turns; i++) {
    const text = i % 10 === 5 ? `${ANSWER}\n\nanswer ${i}` : `Line **${i}** of the talk`;
    const parts = [{ text }];
    if (i % 10 === 5) parts.unshift({ text: `thinking about **${i}**`, thought: true });
    contents.push({ role: i % 2 ? 'model' : 'user', parts });
  }
  return fileFromText('rich.json', JSON.stringify({ contents }));
}

function pdfText(pdf) {
  return childProcess.execFileSync('pdftotext', ['-enc', 'UTF-8', '-', '-'], { input: pdf, encoding: 'utf8' });
}

function modeButton(page, name) {
  return page.locator('.reading-mode button', { hasText: name });
}

// The row at the top of the view and how far below the view's top it starts.
function topRow(page) {
  return page.evaluate(() => {
    const view = previewContainer.getBoundingClientRect();
    const rows = [...document.querySelectorAll('.preview-block > .message-row')];
    const i = rows.findIndex(row => row.getBoundingClientRect().bottom > view.top);
    return { row: previewWindow.first + i, offset: rows[i].getBoundingClientRect().top - view.top };
  });
}

// The same message at the top of the view, within the pixel that scrolling rounds to.
async function expectAtTop(page, place) {
  const now = await topRow(page);
  expect(now.row).toBe(place.row);
  expect(Math.abs(now.offset - place.offset)).toBeLessThanOrEqual(1);
}

test.describe('the switch', () => {
  test('starts as written, typesets on a click or a key, keeps the place and the open boxes, and is remembered', async ({ reader }) => {
    await expect(modeButton(reader, RAW)).toHaveAttribute('aria-pressed', 'true');
    await chooseFile(reader, richConversation(400));
    await expect(reader.locator('.md-content h3')).toHaveCount(0);

    await reader.evaluate(() => { previewContainer.scrollTop = 40_000; });
    await reader.waitForFunction(() => previewWindow.first > 0);
    await reader.locator('.preview-block details.thought-box summary').first().click();
    const boxRow = await reader.evaluate(() => {
      const row = document.querySelector('details.thought-box[open]').closest('.message-row');
      return [...previewWindow.block.children].indexOf(row) + previewWindow.first;
    });
    const before = await topRow(reader);

    await modeButton(reader, TYPESET).focus();
    await reader.keyboard.press('Enter');
    await expect(modeButton(reader, TYPESET)).toHaveAttribute('aria-pressed', 'true');
    await expect(reader.locator('.typeset h3').first()).toHaveText('The Geometry of the Cut');
    await expectAtTop(reader, before);
    expect(await reader.evaluate(row => builtRow(previewWindow, row).querySelector('details.thought-box').open, boxRow)).toBe(true);

    // Rows drawn anew at their typeset heights still let End and Home reach the ends.
    await reader.keyboard.press('End');
    await expect(reader.locator('.message-row', { hasText: 'Line 399 of the talk' })).toBeInViewport();
    await reader.keyboard.press('Home');
    await expect(reader.locator('.message-row', { hasText: 'Line 0 of the talk' })).toBeInViewport();
    await reader.locator('#preview-container').hover();
    await reader.mouse.wheel(0, 40_000);
    await reader.waitForFunction(() => previewWindow.first > 0);
    const placed = await topRow(reader);

    // The host's key and menu item call this; it answers the mode now shown.
    expect(await reader.evaluate(() => toggleReadingMode())).toBe('raw');
    await expect(reader.locator('.typeset')).toHaveCount(0);
    await expectAtTop(reader, placed);
    expect(await reader.evaluate(() => toggleReadingMode())).toBe('typeset');

    await reader.reload();
    await expect(modeButton(reader, TYPESET)).toHaveAttribute('aria-pressed', 'true');
    await chooseFile(reader, richConversation(20));
    await expect(reader.locator('.typeset table td').first()).toHaveText('walrus');
    await chooseFile(reader, richConversation(30));
    await expect(modeButton(reader, TYPESET)).toBeVisible();
    await expect(reader.locator('.typeset table td').first()).toHaveText('walrus');
  });
});

test.describe('the answer typeset', () => {
  test('shows headings, nested lists, a table, highlighted code, MathML, Chinese emphasis, and prices as text', async ({ reader }) => {
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(10));
    const answer = reader.locator('.message-row').nth(5).locator('.message-body > .md-content');
    await expect(answer.locator('h3')).toHaveText('The Geometry of the Cut');
    await expect(answer.locator('ul ul li')).toHaveText('nested item');
    await expect(answer.locator('li strong code')).toHaveText('Projects');
    await expect(answer.locator('td')).toHaveText(['walrus', '1200']);
    await expect(answer.locator('pre code.language-python .hljs-keyword').first()).toHaveText('def');
    await expect(answer.locator('math')).toHaveCount(1);
    await expect(answer.locator('strong', { hasText: '“模型”' })).toHaveCount(1);
    await expect(answer).toContainText('prices stay text: $5 and $10.');
    await expect(reader.locator('.thought-box .typeset strong')).toHaveText('5');
  });
});

test.describe('find and copy in the typeset mode', () => {
  test('search the text as shown: a table cell and code are found, the marks are not, and the current match stays across a switch', async ({ reader }) => {
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(400));
    expect(await reader.evaluate(async () => (await findInConversation('### ')).count)).toBe(0);
    expect(await reader.evaluate(async () => (await findInConversation('walrus')).count)).toBe(40);
    expect(await reader.evaluate(async () => (await findInConversation('ivory')).count)).toBe(40);
    const shown = await reader.evaluate(async () => [await stepConversationMatch(1), await stepConversationMatch(1), window.getSelection().toString()]);
    expect(shown[1].index).toBe(3);
    expect(shown[2]).toBe('ivory');
    const row = await reader.evaluate(() => found.matches[3 * (found.shown - 1)]);
    await modeButton(reader, RAW).click();
    // Shown again once the texts as written are read.
    await expect.poll(() => reader.evaluate(() => [found.matches[3 * (found.shown - 1)], window.getSelection().toString()])).toEqual([row, 'ivory']);
    expect(await reader.evaluate(async () => (await findInConversation('### ')).count)).toBe(40);
  });

  test('a row\'s text read from its entry is the text the document holds for it', async ({ reader }) => {
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(40));
    const mismatches = await reader.evaluate(() => [...previewWindow.block.children]
      .map((row, i) => ({ row: i, fromEntry: rowText(previewWindow.parsedData[i]), inDocument: rowTextModel(row).text }))
      .filter(({ fromEntry, inDocument }) => fromEntry !== inDocument));
    expect(mismatches).toEqual([]);
  });

  test('Select All and copy gives the typeset text of the whole conversation', async ({ reader, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(400));
    await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
    await reader.keyboard.press('Control+A');
    await reader.keyboard.press('Control+C');
    // A copy right after the import is on the clipboard once the texts are read.
    const clipboard = () => reader.evaluate(() => navigator.clipboard.readText());
    await expect.poll(clipboard).toContain('answer 395');
    const copied = await clipboard();
    expect(copied).toContain('walrus\n1200');
    expect(copied).toContain('answer 395');
    expect(copied).not.toContain('**');
  });
});

test.describe('printing in the typeset mode', () => {
  test('puts every message on paper typeset, without the reader\'s controls', async ({ reader }) => {
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(300));
    const text = pdfText(await reader.pdf());
    expect(text.match(/The Geometry of the Cut/g)).toHaveLength(30);
    expect(text.match(/walrus/g)).toHaveLength(30);
    expect(text).toContain('Line 299 of the talk');
    for (const mark of ['### ', '|---|', TYPESET, RAW]) expect(text).not.toContain(mark);
  });
});

test.describe('the code block\'s copy button', () => {
  const CODE = 'def tusk(): return "ivory"\n';
  const copyButton = row => row.getByRole('button', { name: '复制代码' });

  test('is reached by Tab, shows when focused, and copies the block\'s code with Enter or Space', async ({ reader, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(10));
    const row = reader.locator('.message-row', { hasText: 'answer 5' });
    const button = copyButton(row);
    await expect(button).toHaveCSS('opacity', '0');
    // The row's thinking box comes before the answer, which holds no link before its code.
    await row.locator('summary').focus();
    await reader.keyboard.press('Tab');
    await expect(button).toBeFocused();
    await expect(button).toHaveCSS('opacity', '1');
    for (const key of ['Enter', 'Space']) {
      await reader.evaluate(() => navigator.clipboard.writeText(''));
      await reader.keyboard.press(key);
      await expect(row.getByRole('button', { name: '已复制' })).toBeVisible();
      expect(await reader.evaluate(() => navigator.clipboard.readText()), key).toBe(CODE);
      await expect(button).toBeVisible({ timeout: 5000 });
    }
  });

  test('shows under the pointer, and copies the code of the block it stands on', async ({ reader, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(30));
    const row = reader.locator('.message-row', { hasText: 'answer 15' });
    await row.locator('.typeset pre').hover();
    await expect(copyButton(row)).toHaveCSS('opacity', '1');
    await copyButton(row).click();
    expect(await reader.evaluate(() => navigator.clipboard.readText())).toBe(CODE);
  });

  test('is the reader\'s, not the conversation\'s: no room taken, and not found, copied, exported or printed', async ({ reader, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(10));
    await expect(reader.locator('.code-copy')).not.toHaveCount(0);
    const selectAllAndCopy = async () => {
      await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
      await reader.keyboard.press('Control+A');
      await reader.keyboard.press('Control+C');
      return reader.evaluate(() => navigator.clipboard.readText());
    };
    // In the engine's own units (1/64 px): a rect's float height for the same layout can
    // differ in its last bits once other rows have been laid out again.
    const heights = () => reader.evaluate(() => [...previewWindow.block.children].map(row => Math.round(row.getBoundingClientRect().height * 64) / 64));
    const withButtons = { heights: await heights(), copied: await selectAllAndCopy() };
    expect(withButtons.copied).toContain(CODE.trim());
    expect(await reader.evaluate(async () => (await findInConversation('复制')).count)).toBe(0);
    expect(await reader.evaluate(() => previewMarkup())).not.toContain('code-copy');
    expect(pdfText(await reader.pdf())).not.toContain('复制');
    await reader.evaluate(() => document.querySelectorAll('.code-copy-bar').forEach(bar => bar.remove()));
    expect({ heights: await heights(), copied: await selectAllAndCopy() }).toEqual(withButtons);
  });

  test('comes and goes with the mode', async ({ reader }) => {
    await chooseFile(reader, richConversation(10));
    await expect(reader.locator('.code-copy')).toHaveCount(0);
    await modeButton(reader, TYPESET).click();
    await expect(reader.locator('.code-copy')).toHaveCount(await reader.locator('.typeset pre').count());
    await modeButton(reader, RAW).click();
    await expect(reader.locator('.code-copy')).toHaveCount(0);
  });
});

test.describe('the offline page in the typeset mode', () => {
  test('holds the typeset markup and the rules it uses, with no script, and opens with no request', async ({ reader, browser, tempDir }) => {
    await reader.evaluate(() => toggleReadingMode());
    await chooseFile(reader, richConversation(10));
    reader.on('dialog', dialog => dialog.accept());
    const download = reader.waitForEvent('download');
    await reader.locator('#dl-html-btn').click();
    const file = path.join(tempDir, 'offline.html');
    await (await download).saveAs(file);
    const saved = fs.readFileSync(file, 'utf8');
    expect(saved).not.toMatch(/<script|\son[a-z]+=/i);
    expect(saved).toContain('.typeset table');
    expect(saved).toContain('.hljs-keyword');
    expect(saved).not.toContain('.math-error');

    // The command-line converter's way in gives the same kind of page.
    const converted = await reader.evaluate(text => convertArchiveText(text, { fileName: 'rich.json', format: 'html', styleText: '', typeset: true }),
      JSON.stringify({ contents: [{ role: 'user', parts: [{ text: ANSWER }] }] }));
    expect(converted).toContain('<h3>The Geometry of the Cut</h3>');
    expect(converted).not.toMatch(/<script/i);

    const offline = await browser.newPage();
    const requests = [];
    offline.on('request', request => requests.push(request.url()));
    await offline.goto(pathToFileURL(file).href);
    await expect(offline.locator('.typeset td').first()).toHaveText('walrus');
    expect(requests).toEqual([pathToFileURL(file).href]);
    await offline.close();
  });
});

// Each case: a message, and what the row must show for it.
const BAD_INPUT = [
  ['script and style tags', '<script>window.ran = 1</script><style>body { display: none }</style>', row => row.textContent.includes('<script>window.ran = 1</script>')],
  ['an on… attribute', '<img src="x" onerror="window.ran = 1"> <b onclick="window.ran = 1">b</b>', row => row.querySelector('img, b') === null && row.textContent.includes('onerror=')],
  ['javascript: and data:text/html links', '[click](javascript:window.ran=1) [page](data:text/html,<script>window.ran=1</script>) <javascript:window.ran=1>',
    row => row.querySelector('.md-content a') === null && row.textContent.includes('[click](javascript:window.ran=1)')],
  ['an SVG image', '![svg](data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9IndpbmRvdy5yYW49MSIvPg==)', row => row.querySelector('.md-content img') === null],
  ['a remote image', '![a walrus](https://images.example/walrus.png)',
    row => row.querySelector('.md-content img') === null && row.querySelector('.md-content a').getAttribute('href') === 'https://images.example/walrus.png'],
  ['an image of the message\'s own bytes', `![pixel](data:image/png;base64,${PNG_PIXEL})`, row => row.querySelector('.md-content img').src.startsWith('data:image/png')],
  ['a table 10,000 rows long', `| a | b |\n|---|---|\n${'| cell | 1 |\n'.repeat(10_000)}`, row => row.querySelectorAll('tr').length === 10_001],
  ['lists nested 10,000 deep', `${'- '.repeat(10_000)}the deepest`, row => row.querySelector('li li') !== null && row.textContent.includes('the deepest')],
  ['100,000 backticks', `a ${'`'.repeat(100_000)} b \`c\``, row => row.textContent.includes(`a ${'`'.repeat(100_000)} b`) && row.querySelector('code').textContent === 'c'],
  ['an unclosed fence', '```js\nconst open = true;\n\nand prose after', row => row.querySelector('pre code').textContent.includes('and prose after')],
  ['a 2 MB single line', 'word '.repeat(400_000), row => row.textContent.length >= 2_000_000],
  ['a formula 100 KB long', `$${'x+'.repeat(50_000)}y$`, row => row.querySelector('math, .math-error') !== null],
  ['a TeX macro that expands forever', '$\\def\\loop{\\loop\\loop}\\loop$', row => row.querySelector('.math-error').textContent === '$\\def\\loop{\\loop\\loop}\\loop$'],
];

test.describe('bad input', () => {
  test('each renders as what it is, nothing of it runs or loads, and the page stays responsive', async ({ reader }) => {
    const requests = [];
    const dialogs = [];
    reader.on('request', request => requests.push(request.url()));
    reader.on('dialog', dialog => { dialogs.push(dialog.message()); dialog.dismiss(); });
    await reader.evaluate(() => toggleReadingMode());
    const contents = BAD_INPUT.map(([, text]) => ({ role: 'model', parts: [{ text }] }));
    await chooseFile(reader, fileFromText('bad.json', JSON.stringify({ contents })), 300_000);
    const failures = await reader.evaluate(checks => checks.map((check, i) => {
      // eslint-disable-next-line no-new-func
      const holds = new Function('row', `return (${check})(row);`);
      return holds(document.querySelectorAll('.message-row')[i]) ? null : i;
    }).filter(i => i !== null), BAD_INPUT.map(([, , check]) => check.toString()));
    expect(failures.map(i => BAD_INPUT[i][0])).toEqual([]);

    // The page answers a user's next step: find and the switch back to the text as written.
    expect(await reader.evaluate(async () => (await findInConversation('the deepest')).count)).toBe(1);
    await modeButton(reader, RAW).click();
    await expect(reader.locator('.typeset')).toHaveCount(0);
    expect(await reader.evaluate(() => window.ran)).toBeUndefined();
    expect(dialogs).toEqual([]);
    // A request of the test's own is the one recorded, so the recording was on all along.
    const probe = await reader.evaluate(() => new Promise(resolve => {
      const image = new Image();
      image.onerror = () => resolve(image.src);
      image.src = 'request-probe.png';
    }));
    // The page's own worker, made from the conversion core's text, is no request of the archive's.
    const worker = await reader.evaluate(() => coreWorkerAddress);
    expect(requests.filter(url => !url.startsWith('data:') && url !== worker)).toEqual([probe]);
  });
});

test.describe('the page build', () => {
  const source = () => fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'index.html'), 'utf8');
  const PLACEHOLDER = '/* The typeset renderer is joined in here by scripts/build-page. */';
  const failures = [
    ['the placeholder missing', () => source().replace(PLACEHOLDER, ''), 'appears 0 times'],
    ['the placeholder doubled', () => source().replace(PLACEHOLDER, `${PLACEHOLDER}\n${PLACEHOLDER}`), 'appears 2 times'],
  ];
  for (const [name, edit, message] of failures) {
    test(`fails naming the placeholder, and writes nothing, for ${name}`, ({ tempDir }) => {
      fs.writeFileSync(path.join(tempDir, 'index.html'), edit());
      const output = path.join(tempDir, 'page');
      const run = childProcess.spawnSync(path.join(__dirname, '..', '..', 'scripts', 'build-page'), [path.join(tempDir, 'index.html'), output], { encoding: 'utf8' });
      expect(run.status).toBe(1);
      expect(run.stderr).toContain(`the placeholder ${PLACEHOLDER} ${message}`);
      expect(fs.existsSync(output)).toBe(false);
    });
  }
});
