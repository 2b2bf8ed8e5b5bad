// The layouts real archives come in besides plain content turns: the chat workspace's own
// export, API content lists with tool calls, and the command-line assistant's chat
// recordings. Each fixture in tests/fixtures/layouts is small and made by hand; the rows the
// page finds in it are pinned as a table, and its two exports byte for byte in golden files.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile, status, successMessage, NOTHING_FOUND } = require('./helpers');

const layoutsDir = path.join(__dirname, '..', 'fixtures', 'layouts');
const goldenDir = path.join(__dirname, '..', 'fixtures', 'golden', 'layouts');

// Times in the fixtures are shown in the viewer's zone; the golden files are written in UTC.
test.use({ timezoneId: 'UTC' });

// A row as one line: role, thinking, then each piece as kind:detail.
function summarise(rows) {
  const detail = piece => piece.text || piece.name || piece.url || piece.label || piece.mimeType || piece.language || piece.outcome || '';
  return rows.map(row => [row.role, row.thought, row.pieces === undefined ? `text:${row.text}` : row.pieces.map(piece => `${piece.kind}:${detail(piece)}`).join(' | '), row.time ?? '']);
}

const layouts = [
  ['the workspace export: every thinking era, attachments, images, code, errors, branches, draft', 'workspace.json', successMessage(12, 4), [
    ['Note', '', 'model:gemini-2.5-pro', ''],
    ['Note', '', 'notice:此对话是分支，来自：parent-prompt-7', ''],
    ['Note', '', 'system:Answer briefly, in **plain** words.', ''],
    ['User', '', 'attachment:https://drive.google.com/file/d/1AbC-d_E/view | attachment:图片 | attachment:https://www.youtube.com/watch?v=a1B2c3D4e5F | image:image/png | text:Compare these, please.', '2025-03-01T09:30:00.000Z'],
    ['Model', 'Older thinking, text only.', 'text:The first answer.', ''],
    ['User', '', 'text:Now run some code.', ''],
    ['Model', 'Thinking with signatures.', 'text:I will compute it. | code:PYTHON | code-result:OUTCOME_OK | text:The result is 42.', ''],
    ['User', '', 'text:make me an image', ''],
    ['Model', 'Thinking in parts.', 'image:image/png', ''],
    ['User', '', 'text:Search the web.', ''],
    ['Model', 'Signed thinking.', 'text:Found it [1]. | sources: | notice:此处有分支：Branch of chat', ''],
    ['User', '', 'text:This one fails.', ''],
    ['Model', '', 'error:An internal error has occurred.', ''],
    ['User', '', 'file:image/svg+xml | file:</div><img src=x onerror=alert(1)> | file:image/png | text:What are these?', ''],
    ['Model', '', 'text:Files I will not open.', ''],
    ['Note', '', 'draft:A draft never sent.', ''],
    ['Note', '', 'sources:', ''],
  ]],
  ['an API content list: a tool loop is one reply, its result never a user message', 'content-list.json', successMessage(4, 1), [
    ['User', '', 'text:List the files.', ''],
    ['Model', 'Which tool?', 'text:I will look. | tool-call:list_directory | tool-result:list_directory | text:Two files. | image:image/png | attachment:https://example.com/doc.pdf', ''],
    ['User', '', 'text:Run it.', ''],
    ['Model', '', 'code:PYTHON | code-result:OUTCOME_FAILED', ''],
  ]],
  ['a chat recording: thoughts, tool calls with results, a failed call, errors and notices', 'recording.json', successMessage(4, 1), [
    ['Note', '', 'model:gemini-2.5-pro', ''],
    ['User', '', 'text:Fix the bug in main.c', '2025-07-01T10:00:00.000Z'],
    ['Model', '**Planning**\nOpen main.c and look.\n\n**Fixing**\nReturn zero.',
      'text:Reading the file first. | tool-call:ReadFile | tool-result:read_file | text:Writing the fix. | tool-call:WriteFile | tool-result:write_file | error:API error: quota exceeded',
      '2025-07-01T10:00:05.000Z'],
    ['User', '', 'text:Thanks', '2025-07-01T10:01:00.000Z'],
    ['Model', '', 'notice:Request cancelled.', '2025-07-01T10:01:02.000Z'],
  ]],
];

test.describe('each layout', () => {
  for (const [name, file, message, rows] of layouts) {
    test(`${name}: rows, status and both exports`, async ({ reader, tempDir }, testInfo) => {
      const text = fs.readFileSync(path.join(layoutsDir, file), 'utf8');
      expect(summarise(await reader.evaluate(archive => extractDialogues(JSON.parse(archive)), text))).toEqual(rows);

      reader.on('dialog', dialog => dialog.accept());
      await chooseFile(reader, path.join(layoutsDir, file));
      expect(await status(reader)).toEqual({ text: message, className: 'status-success' });
      for (const [button, suffix] of [['#dl-md-btn', '_restored.md'], ['#dl-html-btn', '_offline.html']]) {
        const download = reader.waitForEvent('download');
        await reader.locator(button).click();
        const saved = path.join(tempDir, file + suffix);
        await (await download).saveAs(saved);
        const actual = fs.readFileSync(saved);
        const expected = fs.readFileSync(path.join(goldenDir, file + suffix));
        if (!actual.equals(expected)) fs.writeFileSync(testInfo.outputPath(file + suffix), actual);
        expect(actual.equals(expected), `${file}${suffix} differs from the golden file`).toBe(true);
      }
    });
  }
});

test('a content list under contents or history gives the rows of the bare list', async ({ reader }) => {
  const list = JSON.parse(fs.readFileSync(path.join(layoutsDir, 'content-list.json'), 'utf8'));
  const rows = await reader.evaluate(list => [list, { contents: list }, { history: list }].map(root => extractDialogues(root)), list);
  expect(rows[1]).toEqual(rows[0]);
  expect(rows[2]).toEqual(rows[0]);
});

test.describe('what the preview shows of the new parts', () => {
  test('images are drawn within the message; other inline data, bad ids and unsafe addresses stay text', async ({ reader }) => {
    await chooseFile(reader, path.join(layoutsDir, 'workspace.json'));
    const seen = await reader.evaluate(async () => {
      const images = [...document.querySelectorAll('#preview-container img')];
      await Promise.all(images.map(image => image.decode()));
      // The preview shows each image by a blob address holding its data.
      const types = await Promise.all(images.map(async image => (await (await fetch(image.src)).blob()).type));
      return {
        images: images.map((image, i) => ({
          type: `${image.src.slice(0, 'blob:'.length)}${types[i]}`,
          drawn: image.naturalWidth > 0,
          within: image.getBoundingClientRect().width <= image.closest('.message-body').getBoundingClientRect().width,
        })),
        links: [...document.querySelectorAll('#preview-container a')].map(link => [link.textContent, link.getAttribute('href'), link.target]),
        lines: [...document.querySelectorAll('#preview-container .attachment')].map(line => line.textContent),
        errors: [...document.querySelectorAll('#preview-container .message-error')].map(line => [line.textContent, getComputedStyle(line).color]),
        // Every tool, code and system box starts folded, as the thinking boxes do.
        open: document.querySelectorAll('#preview-container details[open]').length,
        time: document.querySelector('.message-time').textContent,
      };
    });
    expect(seen.images).toEqual([
      { type: 'blob:image/png', drawn: true, within: true },
      { type: 'blob:image/png', drawn: true, within: true },
    ]);
    expect(seen.links).toEqual([
      ['文档', 'https://drive.google.com/file/d/1AbC-d_E/view', '_blank'],
      ['YouTube 视频', 'https://www.youtube.com/watch?v=a1B2c3D4e5F', '_blank'],
      ['Example page', 'https://example.com/page', '_blank'],
      ['https://example.com/cited', 'https://example.com/cited', '_blank'],
    ]);
    expect(seen.lines).toEqual([
      '📎 文档', '📎 图片：bad id!', '📎 YouTube 视频',
      '📎 文件：image/svg+xml · 11 B',
      '📎 文件：</div><img src=x onerror=alert(1)> · text/html · 9 B',
      '📎 文件：image/png · 8 B',
    ]);
    expect(seen.errors).toEqual([['❌ An internal error has occurred.', 'rgb(239, 68, 68)']]);
    expect(seen.open).toBe(0);
    expect(seen.time).toBe('2025-03-01 09:30:00');
  });

  test('a draft alone, or a system instruction alone, is no conversation', async ({ reader }) => {
    const onlyNotes = { runSettings: { model: 'm' }, systemInstruction: { text: 'sys' }, chunkedPrompt: { chunks: [], pendingInputs: [{ text: 'draft' }] } };
    await chooseFile(reader, fileFromText('notes.json', JSON.stringify(onlyNotes)));
    expect(await status(reader)).toEqual({ text: NOTHING_FOUND, className: 'status-error' });
  });
});

// Members of the wrong type, hostile names and addresses: the import still succeeds, nothing
// becomes markup, script or a link the host would refuse, and what cannot be shown says so.
const hostile = '</div><img src=x onerror=alert(1)>';
const badChunks = [
  ['a number for text', { role: 'user', text: 5 }, '⚠️ 无法读取的内容：5'],
  ['an object for text', { role: 'user', text: { a: 1 } }, '⚠️ 无法读取的内容：{"a":1}'],
  ['a null part', { role: 'user', parts: ['kept?', null] }, '⚠️ 无法读取的内容：["kept?",null]'],
  ['a string for parts falls back to the text', { role: 'user', parts: 'oops', text: 'kept' }, 'kept'],
  ['null drive ids', { role: 'user', driveDocument: { id: null }, driveImage: null }, '📎 文档：无编号'],
  ['an id too long', { role: 'user', youtubeVideo: { id: 'a'.repeat(201) } }, `📎 YouTube 视频：${'a'.repeat(201)}`],
  ['an SVG image', { role: 'user', inlineImage: { mimeType: 'image/svg+xml', data: 'PHN2Zz48L3N2Zz4=' } }, '📎 文件：image/svg+xml · 11 B'],
  ['an HTML file with a hostile name', { role: 'user', inlineFile: { mimeType: 'text/html', data: 'PGI+', name: hostile } }, `📎 文件：${hostile} · text/html · 3 B`],
  ['data that is not base64', { role: 'user', inlineImage: { mimeType: 'image/png', data: '<svg onload=alert(1)>' } }, '📎 文件：image/png · 15 B'],
  ['a number for data', { role: 'user', inlineImage: { mimeType: 'image/png', data: 7 } }, '📎 文件：image/png · 0 B'],
  ['a hostile error message', { role: 'model', errorMessage: hostile }, `❌ ${hostile}`],
  ['a javascript: source', { role: 'model', text: 'a', grounding: { groundingSources: [{ uri: 'javascript:alert(1)', title: hostile }] } }, `a${hostile}`],
  ['a hostile branch name', { role: 'model', text: 'b', branchChildren: [{ displayName: hostile }, null] }, `b此处有分支：${hostile}此处有分支：`],
  ['a tool call with hostile arguments', { role: 'model', parts: [{ functionCall: { name: hostile, args: { x: hostile } } }] },
    `🔧 ${hostile}{\n  "x": "${hostile}"\n}`],
];

test('members of the wrong type or hostile content import safely and say what they were', async ({ reader }) => {
  for (const [name, chunk, shown] of badChunks) {
    const archive = { chunkedPrompt: { chunks: [chunk] }, citations: [{ uri: 'javascript:alert(1)' }, null, { uri: 5 }] };
    await chooseFile(reader, fileFromText('bad.json', JSON.stringify(archive)));
    expect((await status(reader)).className, name).toBe('status-success');
    const seen = await reader.evaluate(() => ({
      bodies: [...document.querySelectorAll('#preview-container .message-row:not(.note-row) .md-content')].map(body => body.textContent),
      dangerous: document.querySelectorAll('#preview-container img:not(.inline-image), #preview-container script, #preview-container [onerror], #preview-container svg').length,
      hrefs: [...document.querySelectorAll('#preview-container a')].map(link => link.getAttribute('href')),
      sources: document.querySelector('.note-row').textContent.trim(),
    }));
    expect(seen, name).toEqual({ bodies: [shown], dangerous: 0, hrefs: [], sources: 'javascript:alert(1)5' });
  }
});

test('a 50 MB data member and an unreadable layout member do not stop the import', async ({ reader, tempDir }) => {
  const archive = { chunkedPrompt: { chunks: [
    { role: 'user', text: 'big' },
    { role: 'model', inlineImage: { mimeType: 'image/png', data: 'A'.repeat(50 * 1024 * 1024 - 1) + '!' } },
  ], pendingInputs: 'not a list' }, systemInstruction: 42, runSettings: { model: null } };
  const file = path.join(tempDir, 'big.json');
  fs.writeFileSync(file, JSON.stringify(archive));
  await chooseFile(reader, file);
  expect(await status(reader)).toEqual({ text: successMessage(2, 0), className: 'status-success' });
  await expect(reader.locator('.attachment')).toHaveText('📎 文件：image/png · 37.5 MB');
});
