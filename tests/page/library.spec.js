// The library view: the archives of the user's folders listed, searched and opened at a hit.
// The host's services are stood in for at the bridge's seam (window.quillmark.library, put in
// before the page's script as the host does); their own behaviour is tested natively. The
// stand-in's open() hands the page a real archive on disk through its file input, as the host
// does through the archive chooser.
const fs = require('fs');
const path = require('path');
const { test, expect, chooseFile, fileFromText } = require('./helpers');

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 5, 1);
const NO_MARKS = { images: 0, attachments: 0, branches: 0, errors: 0 };

function entry(name, fields = {}) {
  return {
    path: `/archives/${name}`, name, kind: 'archive', reason: null, size: 1000, date: NOW,
    model: 'gemini-2.5-pro', messages: 2, marks: NO_MARKS, ...fields,
  };
}

function idleState(fields = {}) {
  return {
    folders: [{ path: '/archives', excluded: [] }],
    indexing: { state: 'idle', done: 0, total: 0, error: null },
    counts: { archives: 3, others: 0, tooLarge: 0, unreadable: 0 },
    problems: [],
    ...fields,
  };
}

// A workspace archive (its model shown as a note row before the messages) of `count`
// messages, "Message N:" each, with `word` in the messages numbered in `holding`.
function workspaceArchive(count, word, holding) {
  const chunks = [];
  for (let n = 1; n <= count; n++) {
    const text = `Message ${n}: ${holding.includes(n) ? `here is the **${word}** again` : 'nothing to see'}`;
    chunks.push({ role: n % 2 ? 'user' : 'model', text });
  }
  return JSON.stringify({ runSettings: { model: 'models/gemini-2.5-pro' }, chunkedPrompt: { chunks } });
}

// Puts the stand-in into the page and loads the page again with it. `library` holds what the
// services answer: state, entries, results (query → results, or a text to reject with),
// refuseOpen (a text); every call is recorded in libraryStandIn.calls.
async function withLibrary(page, library) {
  await page.exposeFunction('handArchiveToPage', async file => {
    await page.setInputFiles('#file-input', file);
  });
  await page.addInitScript(library => {
    const standIn = { ...library, calls: [] };
    window.libraryStandIn = standIn;
    const copy = value => JSON.parse(JSON.stringify(value));
    const answer = (name, args, value) => {
      standIn.calls.push([name, ...args]);
      return typeof value === 'string' ? Promise.reject(value) : Promise.resolve(copy(value));
    };
    window.quillmark = {
      library: {
        state: () => answer('state', [], standIn.state),
        files: () => answer('files', [], standIn.entries),
        search: (query, options) => answer('search', [query, options], standIn.results[query] ?? []),
        addFolder: () => answer('addFolder', [], standIn.afterAdd ?? null),
        excludeFolder: folder => answer('excludeFolder', [folder], standIn.afterExclude ?? null),
        removeFolder: folder => answer('removeFolder', [folder], standIn.state),
        open: async file => {
          standIn.calls.push(['open', file]);
          if (standIn.refuseOpen) throw standIn.refuseOpen;
          await window.handArchiveToPage(file);
          return null;
        },
      },
    };
  }, { state: idleState(), entries: [], results: {}, ...library });
  await page.reload();
}

function calls(page, name) {
  return page.evaluate(name => libraryStandIn.calls.filter(call => call[0] === name), name);
}

async function openLibrary(page) {
  await page.keyboard.press('Control+Shift+L');
  await expect(page.locator('.library-search')).toBeFocused();
}

function names(page) {
  return page.locator('.library-list .library-name').allTextContents();
}

test.describe('the list', () => {
  const entries = [
    entry('beta chat', { date: NOW - 2 * DAY, size: 5_000 }),
    entry('Alpha notes', { date: NOW - DAY, size: 300, marks: { images: 2, attachments: 1, branches: 3, errors: 1 } }),
    entry('chat 10', { date: NOW - 5 * DAY, size: 2_500_000, model: '', messages: 40 }),
    entry('chat 9', { date: NOW - 3 * DAY, size: 12 }),
    entry('huge.json', { kind: 'too-large', size: 3_000_000_000, date: NOW - 4 * DAY, messages: 0 }),
    entry('locked', { kind: 'unreadable', reason: 'Permission denied', date: NOW - 6 * DAY, messages: 0 }),
  ];

  test('shows every entry with its facts, sorts by date, name and size, and filters by name as one types', async ({ reader }) => {
    await withLibrary(reader, { entries });
    await openLibrary(reader);
    await expect(reader.locator('.library-list .library-entry')).toHaveCount(entries.length);

    const facts = name => reader.locator('.library-entry', { hasText: name }).locator('.library-facts');
    for (const [name, shown, notShown] of [
      ['Alpha notes', ['gemini-2.5-pro', '2 条消息', '300 B', '🖼️ 2 张图片', '📎 1 个附件', '🌿 3 处分支', '⚠️ 1 条错误回复'], []],
      ['chat 10', ['模型不明', '40 条消息', '2.4 MB'], ['🖼️', '📎', '🌿', '⚠️']],
      ['huge.json', ['2.8 GB', '文件过大，未读取'], ['条消息']],
      ['locked', ['无法读取：Permission denied'], ['条消息']],
    ]) {
      for (const text of shown) await expect(facts(name), `${name}: ${text}`).toContainText(text);
      for (const text of notShown) await expect(facts(name), `${name}: no ${text}`).not.toContainText(text);
    }

    const sort = reader.locator('.library-sort');
    for (const [order, expected] of [
      ['name', ['Alpha notes', 'beta chat', 'chat 9', 'chat 10', 'huge.json', 'locked']],
      ['size', ['huge.json', 'chat 10', 'beta chat', 'locked', 'Alpha notes', 'chat 9']],
      ['date', ['Alpha notes', 'beta chat', 'chat 9', 'huge.json', 'chat 10', 'locked']],
    ]) {
      await sort.selectOption(order);
      expect(await names(reader), order).toEqual(expected);
    }

    const filter = reader.locator('.library-filter');
    for (const [typed, expected] of [
      ['CHAT', ['beta chat', 'chat 9', 'chat 10']],
      ['chat 1', ['chat 10']],
      ['nothing like it', []],
      ['', ['Alpha notes', 'beta chat', 'chat 9', 'huge.json', 'chat 10', 'locked']],
    ]) {
      await filter.fill(typed);
      expect(await names(reader), `filtered by "${typed}"`).toEqual(expected);
    }
    await filter.fill('nothing like it');
    await expect(reader.locator('.library-list')).toHaveText('没有名称相符的存档。');
  });

  test('of 10,000 entries draws only the rows in view, and the keys reach the last one', async ({ reader }) => {
    const many = Array.from({ length: 10_000 }, (_, i) => entry(`archive ${String(i).padStart(5, '0')}`, { date: NOW - i * 60_000 }));
    await withLibrary(reader, { entries: many });
    await openLibrary(reader);
    await expect(reader.locator('.library-entry').first()).toHaveText(/archive 00000/);
    const drawn = () => reader.locator('.library-entry').count();
    expect(await drawn()).toBeLessThan(60);

    await reader.keyboard.press('ArrowDown');
    await expect(reader.locator('.library-list')).toBeFocused();
    await reader.keyboard.press('End');
    const active = reader.locator('.library-entry[aria-selected="true"]');
    await expect(active).toContainText('archive 09999');
    await expect(active).toBeInViewport();
    expect(await drawn()).toBeLessThan(60);
    await reader.keyboard.press('PageUp');
    await reader.keyboard.press('ArrowUp');
    await expect(active).toBeInViewport();
    const id = await reader.locator('.library-list').getAttribute('aria-activedescendant');
    await expect(reader.locator(`#${id}`)).toHaveAttribute('aria-selected', 'true');
  });

  test('Enter on an entry opens its archive; an archive the host refuses leaves the library with a clear line', async ({ reader, tempDir }) => {
    const file = path.join(tempDir, 'kept chat');
    fs.writeFileSync(file, workspaceArchive(4, 'otter', [2]));
    await withLibrary(reader, { entries: [entry('kept chat', { path: file }), entry('gone', { date: NOW - DAY })] });
    await openLibrary(reader);
    await reader.locator('.library-filter').focus();
    await reader.keyboard.press('ArrowDown');
    await reader.keyboard.press('Enter');
    await expect(reader.locator('#preview-header')).toHaveText('👁️ 预览: kept chat');
    await expect(reader.locator('.library-view')).toBeHidden();
    expect(await calls(reader, 'open')).toEqual([['open', file]]);

    await reader.evaluate(() => { libraryStandIn.refuseOpen = 'not an archive of the library: /archives/gone'; });
    await openLibrary(reader);
    await reader.locator('.library-entry', { hasText: 'gone' }).click();
    await expect(reader.locator('.library-error')).toHaveText('❌ 无法打开 gone：not an archive of the library: /archives/gone');
    await expect(reader.locator('.library-view')).toBeVisible();
    await expect(reader.locator('#preview-header')).toHaveText('👁️ 预览: kept chat');
  });
});

test.describe('the search', () => {
  // The hit is in message 240; the word is also in messages 5, 239 and 250, where the find must
  // not stop.
  for (const mode of ['原文', '排版阅读']) {
    test(`keyboard alone, from the search box to a hit opened at its match in its message (${mode})`, async ({ reader, tempDir }) => {
      const file = path.join(tempDir, 'long chat');
      fs.writeFileSync(file, workspaceArchive(300, 'quokka', [5, 239, 240, 250]));
      const result = {
        ...entry('long chat', { path: file, messages: 300 }),
        hits: [
          { number: 5, role: 'User', pieces: [{ text: 'Message 5: here is the ', match: false }, { text: 'quokka', match: true }] },
          { number: 240, role: 'Model', pieces: [{ text: 'Message 240: here is the ', match: false }, { text: 'quokka', match: true }, { text: ' again', match: false }] },
        ],
      };
      await withLibrary(reader, { entries: [result], results: { 'QUOKKA': [result] } });
      await reader.locator('.reading-mode button', { hasText: mode }).click();
      await openLibrary(reader);
      await reader.keyboard.type('QUOKKA');
      await reader.keyboard.press('Enter');
      await expect(reader.locator('.library-hit')).toHaveCount(2);
      await expect(reader.locator('.library-hit').nth(1)).toContainText('第 240 条 · 🤖 模型');
      await reader.keyboard.press('ArrowDown');
      await expect(reader.locator('.library-results')).toBeFocused();
      await reader.keyboard.press('ArrowDown');
      await expect(reader.locator('.library-hit').nth(1)).toHaveAttribute('aria-selected', 'true');
      const ended = reader.evaluate(() => quillmarkProbe.importEnd());
      await reader.keyboard.press('Enter');
      expect(await ended).toMatch(/^✅/);
      await expect(reader.locator('.library-view')).toBeHidden();
      // The match is shown once the conversation's texts are read.
      await expect.poll(() => reader.evaluate(() => window.getSelection().toString())).toBe('quokka');

      const shown = await reader.evaluate(() => {
        const selection = window.getSelection();
        const row = selection.anchorNode.parentElement.closest('.message-row');
        const view = previewContainer.getBoundingClientRect();
        const box = selection.getRangeAt(0).getBoundingClientRect();
        return {
          selected: selection.toString(),
          message: row.querySelector('.md-content').textContent.split(':')[0],
          inView: box.top >= view.top && box.bottom <= view.bottom,
          typeset: row.querySelector('.md-content').classList.contains('typeset'),
        };
      });
      expect(shown).toEqual({ selected: 'quokka', message: 'Message 240', inView: true, typeset: mode === '排版阅读' });
      expect(await calls(reader, 'search')).toContainEqual(['search', 'QUOKKA', { thinking: false, limit: 20 }]);
    });
  }

  test('searches as one types, and again with the thinking when asked', async ({ reader }) => {
    const result = { ...entry('one'), hits: [{ number: 1, role: 'User', pieces: [{ text: 'zebra', match: true }] }] };
    await withLibrary(reader, { results: { zebra: [result] } });
    await openLibrary(reader);
    await reader.keyboard.type('zebra');
    await expect(reader.locator('.library-hit')).toHaveText(/zebra/);
    await reader.keyboard.press('Tab');
    await expect(reader.locator('.library-thinking')).toBeFocused();
    await reader.keyboard.press('Space');
    await expect.poll(() => calls(reader, 'search')).toContainEqual(['search', 'zebra', { thinking: true, limit: 20 }]);
    await reader.locator('.library-search').fill('nothing');
    await reader.locator('.library-search').press('Enter');
    await expect(reader.locator('.library-results')).toHaveText('没有找到「nothing」。');
    await reader.locator('.library-search').fill('');
    await expect(reader.locator('.library-list')).toBeVisible();
    await expect(reader.locator('.library-results')).toBeHidden();
  });

  test('shows markup in a snippet as text, the match marked', async ({ reader }) => {
    const pieces = [
      { text: '<script>window.injected = 1</script> and <img src=x onerror="window.injected = 2"> ', match: false },
      { text: '<b>bold</b>', match: true },
      { text: ' &amp; more', match: false },
    ];
    const result = { ...entry('<i>named</i>'), hits: [{ number: 3, role: 'Model', pieces }] };
    await withLibrary(reader, { results: { bold: [result] } });
    await openLibrary(reader);
    await reader.keyboard.type('bold');
    await expect(reader.locator('.library-snippet')).toHaveText(pieces.map(piece => piece.text).join(''));
    await expect(reader.locator('.library-snippet mark')).toHaveText('<b>bold</b>');
    await expect(reader.locator('.library-results .library-name')).toHaveText('<i>named</i>');
    expect(await reader.locator('.library-results').evaluate(results => results.querySelectorAll('script, img, b, i').length)).toBe(0);
    expect(await reader.evaluate(() => window.injected)).toBeUndefined();
  });
});

test.describe('the state', () => {
  test('the status line says what the index is doing, and the problems each get a line', async ({ reader }) => {
    await withLibrary(reader, {});
    await openLibrary(reader);
    const counts = { archives: 12, others: 3, tooLarge: 1, unreadable: 2 };
    const tally = '12 个存档，3 个其他文件，1 个文件过大，2 个无法读取';
    for (const [name, state, line] of [
      ['idle', idleState({ counts }), `✅ ${tally}`],
      ['running', idleState({ counts, indexing: { state: 'running', done: 40, total: 120, error: null } }), `🔄 正在更新索引：40 / 120 · ${tally}`],
      ['elsewhere', idleState({ counts, indexing: { state: 'elsewhere', done: 0, total: 0, error: null } }), `ℹ️ 另一个窗口正在更新索引，这里搜索的是索引现有的内容 · ${tally}`],
      ['failed', idleState({ counts, indexing: { state: 'failed', done: 0, total: 0, error: 'database or disk is full' } }), `❌ 更新索引失败：database or disk is full · ${tally}`],
      ['no folders', idleState({ folders: [], counts: { archives: 0, others: 0, tooLarge: 0, unreadable: 0 } }), '还没有文件夹：添加一个文件夹，其中的存档都会列在这里。'],
    ]) {
      await reader.evaluate(state => libraryChanged(state), state);
      await expect(reader.locator('.library-status'), name).toHaveText(line);
    }
    await expect(reader.locator('.library-problems')).toBeHidden();

    const problems = [{ path: '/archives/fifo', reason: 'not a regular file' }, { path: '/archives/bad\nname', reason: 'Permission denied' }];
    await reader.evaluate(state => libraryChanged(state), idleState({ problems }));
    await reader.locator('.library-problems summary').click();
    await expect(reader.locator('.library-problems summary')).toHaveText('⚠️ 上次更新时有 2 个问题');
    await expect(reader.locator('.library-problems li')).toHaveText(['/archives/fifo：not a regular file', '/archives/bad\nname：Permission denied']);
  });

  test('a grown index draws the list and the current search again', async ({ reader }) => {
    const first = { ...entry('first'), hits: [{ number: 1, role: 'User', pieces: [{ text: 'otter', match: true }] }] };
    const second = { ...entry('second'), hits: [{ number: 2, role: 'Model', pieces: [{ text: 'otter', match: true }] }] };
    await withLibrary(reader, { entries: [entry('first')], results: { otter: [first] } });
    await openLibrary(reader);
    await reader.keyboard.type('otter');
    await expect(reader.locator('.library-results .library-name')).toHaveText(['first']);

    await reader.evaluate(({ second, first }) => {
      libraryStandIn.entries.push(second);
      libraryStandIn.results.otter = [second, first];
      const state = JSON.parse(JSON.stringify(libraryStandIn.state));
      state.indexing = { state: 'running', done: 2, total: 5, error: null };
      state.counts.archives = 4;
      libraryChanged(state);
    }, { second, first });
    await expect(reader.locator('.library-results .library-name')).toHaveText(['second', 'first']);
    await reader.locator('.library-search').fill('');
    await expect(reader.locator('.library-list .library-name')).toHaveText(['first', 'second']);
  });

  test('the folder buttons ask the host, and its answer or refusal is shown', async ({ reader }) => {
    const withSub = idleState({ folders: [{ path: '/archives', excluded: ['/archives/old'] }, { path: '/more', excluded: [] }] });
    await withLibrary(reader, {
      state: withSub,
      afterAdd: idleState({ folders: [...withSub.folders, { path: '/added', excluded: [] }] }),
      afterExclude: 'the folder /elsewhere is not below a folder of the library',
    });
    await openLibrary(reader);
    await reader.locator('.library-folders summary').click();
    await expect(reader.locator('.library-folder .library-path')).toHaveText(['/archives', '已排除：/archives/old', '/more']);

    const folder = label => reader.locator('.library-folder', { has: reader.locator('.library-path', { hasText: new RegExp(`^${label}$`) }) });
    for (const [action, click, call] of [
      ['add', () => reader.locator('.library-add').click(), ['addFolder']],
      ['exclude', () => folder('/more').getByRole('button', { name: '排除子文件夹…' }).click(), ['excludeFolder', '/more']],
      ['remove', () => folder('/more').getByRole('button', { name: '移除' }).click(), ['removeFolder', '/more']],
      ['include again', () => folder('已排除：/archives/old').getByRole('button', { name: '重新包含' }).click(), ['removeFolder', '/archives/old']],
    ]) {
      await click();
      await expect.poll(() => reader.evaluate(() => libraryStandIn.calls.at(-1)), action).toEqual(call);
      if (action === 'add') await expect(reader.locator('.library-folder .library-path')).toHaveText(['/archives', '已排除：/archives/old', '/more', '/added']);
      if (action === 'exclude') await expect(reader.locator('.library-error')).toHaveText('❌ the folder /elsewhere is not below a folder of the library');
    }
  });
});

test.describe('beside the rest of the page', () => {
  test('the portable page says the library needs the application and offers nothing else; its find brings the preview back', async ({ reader }) => {
    await reader.locator('.view-switch button', { hasText: '文件库' }).click();
    await expect(reader.locator('.library-view')).toHaveText('文件库需要桌面应用程序');
    expect(await reader.locator('.library-view').evaluate(view => view.querySelectorAll('input, button, select, [tabindex]').length)).toBe(0);
    await reader.keyboard.press('Control+F');
    await expect(reader.locator('.page-find input')).toBeFocused();
    await expect(reader.locator('.library-view')).toBeHidden();
    await expect(reader.locator('.view-switch button', { hasText: '预览' })).toHaveAttribute('aria-pressed', 'true');
  });

  test('Esc goes back from the results to the search box, and from there to the preview', async ({ reader }) => {
    const result = { ...entry('one'), hits: [{ number: 1, role: 'User', pieces: [{ text: 'kiwi', match: true }] }] };
    await withLibrary(reader, { results: { kiwi: [result] } });
    await openLibrary(reader);
    await reader.keyboard.type('kiwi');
    await expect(reader.locator('.library-hit')).toHaveCount(1);
    await reader.keyboard.press('ArrowDown');
    await reader.keyboard.press('Escape');
    await expect(reader.locator('.library-search')).toBeFocused();
    await reader.keyboard.press('Escape');
    await expect(reader.locator('.library-view')).toBeHidden();
    await expect(reader.locator('.view-switch button', { hasText: '预览' })).toHaveAttribute('aria-pressed', 'true');
  });

  test('its words stay out of the find, Select All and Copy, and print', async ({ reader, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const result = { ...entry('one'), hits: [{ number: 1, role: 'User', pieces: [{ text: 'snippet-only-word', match: true }] }] };
    await withLibrary(reader, { entries: [entry('listed-only-name')], results: { 'snippet-only-word': [result] } });
    await chooseFile(reader, fileFromText('short.json', workspaceArchive(4, 'otter', [2])));
    await openLibrary(reader);
    await reader.keyboard.type('snippet-only-word');
    await expect(reader.locator('.library-hit')).toHaveCount(1);

    expect(await reader.evaluate(async () => (await findInConversation('snippet-only-word')).count)).toBe(0);

    // Printed while the library is shown, the page is the conversation alone.
    await reader.emulateMedia({ media: 'print' });
    const printed = await reader.evaluate(() => ['.library-view', '.main-tools', '#preview-container'].map(selector => {
      const style = getComputedStyle(document.querySelector(selector));
      return [selector, style.display === 'none' ? 'none' : style.visibility];
    }));
    expect(printed).toEqual([['.library-view', 'none'], ['.main-tools', 'none'], ['#preview-container', 'visible']]);
    await reader.emulateMedia({ media: 'screen' });

    for (const shown of ['library', 'preview']) {
      if (shown === 'preview') await reader.keyboard.press('Control+Shift+L');
      await reader.locator('.sidebar').click({ position: { x: 5, y: 5 } });
      await reader.keyboard.press('Control+A');
      await reader.keyboard.press('Control+C');
      const copied = await reader.evaluate(() => navigator.clipboard.readText());
      if (shown === 'preview') expect(copied).toContain('Message 2: here is the otter again');
      for (const text of ['snippet-only-word', 'listed-only-name', '文件库', '搜索思考过程']) expect(copied, `${shown}: ${text}`).not.toContain(text);
    }
  });
});
