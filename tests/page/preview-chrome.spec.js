// What the preview shows beside the messages and is no part of them: a copy button on each
// message, a reply's token count and the run's settings from the workspace's export. It is
// the reader's: not saved in the offline page, not searched by find, not copied by Select All,
// not printed, and it leaves the rows' heights as they are.
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');
const { conversation } = require('./archives');

const layoutsDir = path.join(__dirname, '..', 'fixtures', 'layouts');
const COPY = '复制这条消息';

// A workspace export whose replies carry token counts on their chunks (thinking and answer
// both count) and whose settings name every one the box shows.
const workspace = JSON.stringify({
  runSettings: {
    model: 'models/gemini-2.5-pro', temperature: 0.7, topP: 0.95, topK: 64, maxOutputTokens: 8192, thinkingBudget: -1,
    enableCodeExecution: true, enableSearchAsATool: false, googleSearch: {}, safetySettings: [],
  },
  chunkedPrompt: { chunks: [
    { role: 'user', text: 'What is **six** times seven?', tokenCount: 9 },
    { role: 'model', text: 'Multiply.', isThought: true, tokenCount: 1200 },
    { role: 'model', text: 'It is 42, in a few tokens.', tokenCount: 34 },
    { role: 'model', executableCode: { language: 'PYTHON', code: 'print(6 * 7)' }, tokenCount: 10 },
    { role: 'user', text: 'Thanks' },
    { role: 'model', text: 'No count here.' },
  ] },
});

// The same turns in the plain content layout carry token counts too; they show none.
const contentList = JSON.stringify({ contents: [
  { role: 'user', parts: [{ text: 'Hi' }], tokenCount: 3 },
  { role: 'model', parts: [{ text: 'Hello' }], tokenCount: 5 },
] });

function pdfText(pdf) {
  return childProcess.execFileSync('pdftotext', ['-enc', 'UTF-8', '-', '-'], { input: pdf, encoding: 'utf8' });
}

test.describe('the copy button', () => {
  test.beforeEach(async ({ context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  });

  test('copies the message as the Markdown export holds it, from the keyboard, and says so', async ({ reader }) => {
    await chooseFile(reader, fileFromText('six.json', workspace));
    const rows = reader.locator('.message-row:not(.note-row)');
    await expect(rows).toHaveCount(4);
    await expect(reader.getByRole('button', { name: COPY })).toHaveCount(4);

    const copyOf = async row => {
      await rows.nth(row).getByRole('button', { name: COPY }).focus();
      await reader.keyboard.press('Enter');
      await expect(rows.nth(row).getByRole('button', { name: '已复制' })).toBeVisible();
      return reader.evaluate(() => navigator.clipboard.readText());
    };
    expect(await copyOf(0)).toBe('What is **six** times seven?');
    // The reply's text and code, as the saved Markdown has them; its thinking is not its text.
    expect(await copyOf(1)).toBe('It is 42, in a few tokens.\n\n```python\nprint(6 * 7)\n```');
    // The feedback goes again.
    await expect(rows.nth(1).getByRole('button', { name: COPY })).toBeVisible();
  });

  test('copies the message it stands on, far down a long conversation', async ({ reader }) => {
    await chooseFile(reader, fileFromText('long.json', conversation(600)));
    await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
    await reader.keyboard.press('End');
    const last = reader.locator('.message-row').last();
    await expect(last).toContainText('Answer 599');
    await last.hover();
    await last.getByRole('button', { name: COPY }).click();
    await expect(last.getByRole('button', { name: '已复制' })).toBeVisible();
    expect(await reader.evaluate(() => navigator.clipboard.readText())).toBe('Answer 599');
  });

  test('takes no room: each row is as tall as it is without its chrome', async ({ reader }) => {
    await chooseFile(reader, fileFromText('long.json', conversation(600)));
    // Both in one task: a frame between them may build more rows around the view.
    const { withChrome, without } = await reader.evaluate(() => {
      const heights = () => [...previewWindow.block.children].map(row => row.getBoundingClientRect().height);
      const withChrome = heights();
      document.querySelectorAll('#preview-container .copy-message').forEach(button => button.remove());
      return { withChrome, without: heights() };
    });
    expect(without).toEqual(withChrome);
  });
});

test.describe('token counts and run settings', () => {
  test('a reply of the workspace\'s export shows its chunks\' count; the settings are folded beside the model line', async ({ reader }) => {
    await chooseFile(reader, fileFromText('six.json', workspace));
    expect(await reader.locator('.message-row:not(.note-row) .role-name').allTextContents())
      .toEqual(['User', 'Model1,244 tokens', 'User', 'Model']);

    const modelLine = reader.locator('.message-note').first();
    await expect(modelLine).toContainText('🧠 模型：gemini-2.5-pro');
    const settings = modelLine.locator('details.run-settings');
    await expect(settings).not.toHaveAttribute('open');
    await settings.locator('summary').focus();
    await reader.keyboard.press('Enter');
    await expect(settings).toHaveAttribute('open', '');
    const lines = await settings.locator('dt').evaluateAll(terms => terms.map(term => [term.textContent, term.nextElementSibling.textContent]));
    expect(lines).toEqual([
      ['温度', '0.7'], ['Top-P', '0.95'], ['Top-K', '64'], ['最大输出 token', '8192'], ['思考预算', '自动'], ['工具', '代码执行、Google 搜索'],
    ]);
  });

  test('a count is grouped as toLocaleString(\'en-US\') groups it, past the safe integers too', async ({ reader }) => {
    const counts = [0, 7, 999, 1000, 1244, 99999, 100000, 999999, 1000000, 123456789, 2 ** 31, Number.MAX_SAFE_INTEGER, 2 ** 60, 1e21];
    const [grouped, expected] = await reader.evaluate(counts => [counts.map(groupedCount), counts.map(count => count.toLocaleString('en-US'))], counts);
    expect(grouped).toEqual(expected);
  });

  test('settings that are missing or no number give no line; the tools say when there are none', async ({ reader }) => {
    const cases = [
      ['none but the model', {}, []],
      ['text for numbers', { temperature: '1', topK: null, maxOutputTokens: 65536 }, [['最大输出 token', '65536']]],
      ['thinking off, and a budget', { thinkingBudget: 0 }, [['思考预算', '关闭']]],
      ['a fixed budget', { thinkingBudget: 1024 }, [['思考预算', '1024']]],
      ['every tool off', { enableCodeExecution: false, enableSearchAsATool: false, enableBrowseAsATool: false }, [['工具', '无']]],
      ['the same tool named twice', { enableSearchAsATool: true, googleSearch: {}, urlContext: {} }, [['工具', 'Google 搜索、网址上下文']]],
    ];
    const seen = await reader.evaluate(cases => cases.map(([, settings]) => runSettingsLines(settings)), cases);
    cases.forEach(([name, , expected], index) => expect(seen[index], name).toEqual(expected));
  });

  test('archives of the plain layout show no count; the box holds only the settings the archive names', async ({ reader }) => {
    await chooseFile(reader, fileFromText('plain.json', contentList));
    await expect(reader.locator('.message-row')).toHaveCount(2);
    await expect(reader.locator('.message-tokens, .run-settings')).toHaveCount(0);

    await chooseFile(reader, path.join(layoutsDir, 'workspace.json'));
    // Its model chunks carry no count, and its user chunks' counts are no reply's.
    await expect(reader.locator('.message-tokens')).toHaveCount(0);
    await expect(reader.locator('.run-settings dt')).toHaveText(['温度', 'Top-P']);
  });
});

test.describe('the chrome is the reader\'s, not the conversation\'s', () => {
  test('find does not see it, and a word it shares with the message is found in the message', async ({ reader }) => {
    await chooseFile(reader, fileFromText('six.json', workspace));
    for (const text of ['1,244', '运行设置', '温度', COPY]) {
      expect(await reader.evaluate(text => findInConversation(text), text), text).toEqual({ count: 0, index: 0 });
    }
    expect(await reader.evaluate(() => findInConversation('tokens'))).toEqual({ count: 1, index: 1 });
    expect(await reader.evaluate(() => {
      const selection = window.getSelection();
      return [selection.toString(), selection.anchorNode.parentElement.closest('.md-content') !== null];
    })).toEqual(['tokens', true]);
  });

  // A short conversation is copied by the engine; a long one, of which only the rows near the
  // view are built, by the page from the rows' entries, once the selection spans the built rows.
  const short = JSON.parse(workspace);
  const long = { ...short, chunkedPrompt: { chunks: Array.from({ length: 150 }, () => short.chunkedPrompt.chunks).flat() } };
  // Its last row has a count too, so chrome stands in the last row as in the first.
  long.chunkedPrompt.chunks.push({ role: 'model', text: 'The very last words.', tokenCount: 7 });
  for (const [name, archive, messages] of [['a short conversation', short, 4], ['a long conversation', long, 600]]) {
    test(`Select All and Copy leave it out: ${name}`, async ({ reader, context }) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await chooseFile(reader, fileFromText('six.json', JSON.stringify(archive)));
      await reader.locator('details.run-settings summary').click();
      await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
      await reader.keyboard.press('Control+A');
      await reader.keyboard.press('Control+C');
      const copied = await reader.evaluate(() => navigator.clipboard.readText());
      expect(copied).toContain('🧠 模型：gemini-2.5-pro');
      expect(copied).toContain(name === 'a long conversation' ? 'The very last words.' : 'No count here.');
      expect(copied.split('It is 42, in a few tokens.').length - 1).toBe(messages / 4);
      for (const text of ['1,244', '运行设置', '温度', '📋']) expect(copied).not.toContain(text);
    });
  }

  test('the offline page and print leave it out', async ({ reader, tempDir }) => {
    reader.on('dialog', dialog => dialog.accept());
    await chooseFile(reader, fileFromText('six.json', workspace));
    await reader.locator('details.run-settings summary').click();
    const download = reader.waitForEvent('download');
    await reader.locator('#dl-html-btn').click();
    const target = path.join(tempDir, 'six.json_offline.html');
    await (await download).saveAs(target);
    const saved = fs.readFileSync(target, 'utf8');
    expect(saved).toContain('It is 42, in a few tokens.');
    for (const text of ['preview-chrome', '1,244', '运行设置', COPY]) expect(saved).not.toContain(text);

    const printed = pdfText(await reader.pdf());
    expect(printed).toContain('It is 42, in a few tokens.');
    for (const text of ['1,244', '运行设置', '温度']) expect(printed).not.toContain(text);
  });
});
