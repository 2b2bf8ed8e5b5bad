// The two export documents and the save step: the builders on dialogue lists, the browser
// download through the real buttons, the saved offline page opened on its own, and the
// native path with the save dialog and message box faked at the bridge (the one seam a
// test cannot drive); the file writes behind it are real.
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { test, expect, pageUrl, fileFromText, chooseFile, status } = require('./helpers');

const user = (text, thought = '') => ({ role: 'User', text, thought });
const model = (text, thought = '') => ({ role: 'Model', text, thought });

const markdownCases = [
  ['one user entry', [user('Hi')], 'a.json',
    '# Chat History: a.json\n\n### 👤 User\n\nHi\n\n---\n\n'],
  ['a thought with an empty line is quoted line by line', [model('Answer', 'line1\n\nline3')], 'a.json',
    '# Chat History: a.json\n\n> **Thinking Process:**\n> line1\n> \n> line3\n\n### 🤖 Model\n\nAnswer\n\n---\n\n'],
  ['carriage returns stay at the ends of the quoted lines', [model('x', 'a\r\nb\r')], 'a.json',
    '# Chat History: a.json\n\n> **Thinking Process:**\n> a\r\n> b\r\n\n### 🤖 Model\n\nx\n\n---\n\n'],
  ['line breaks at the ends of a thought are quoted as empty lines', [model('a', '\nt\n')], 'a.json',
    '# Chat History: a.json\n\n> **Thinking Process:**\n> \n> t\n> \n\n### 🤖 Model\n\na\n\n---\n\n'],
  ['an empty text leaves three empty lines', [model('', 'plan')], 'a.json',
    '# Chat History: a.json\n\n> **Thinking Process:**\n> plan\n\n### 🤖 Model\n\n\n\n---\n\n'],
  ['markup characters go out unchanged', [user('<b>&</b> **x** `y`')], '<odd & name>.json',
    '# Chat History: <odd & name>.json\n\n### 👤 User\n\n<b>&</b> **x** `y`\n\n---\n\n'],
  ['a thinking block follows the previous separator', [user('q'), model('a', 't')], 'c.json',
    '# Chat History: c.json\n\n### 👤 User\n\nq\n\n---\n\n> **Thinking Process:**\n> t\n\n### 🤖 Model\n\na\n\n---\n\n'],
  ['an empty list gives only the title line', [], 'empty.json', '# Chat History: empty.json\n\n'],
];

const archive = JSON.stringify({
  contents: [
    { role: 'user', parts: [{ text: 'Hi & <b>' }] },
    { role: 'model', parts: [{ text: 'first plan', thought: true }, { text: 'First **answer**\r\nline' }] },
    { role: 'model', parts: [{ text: 'second plan', thought: true }, { text: 'Second `answer`' }] },
  ],
});

const archiveMarkdown = '# Chat History: chat.json\n\n'
  + '### 👤 User\n\nHi & <b>\n\n---\n\n'
  + '> **Thinking Process:**\n> first plan\n\n### 🤖 Model\n\nFirst **answer**\r\nline\n\n---\n\n'
  + '> **Thinking Process:**\n> second plan\n\n### 🤖 Model\n\nSecond `answer`\n\n---\n\n';

const SAVED_TO_DOWNLOADS = '✅ 已保存到【下载】文件夹';
const SAVED_NATIVELY = '✅ 成功保存至你选择的位置！';
const ALERT = '保存成功！\n文件已自动保存到您电脑默认的【下载】文件夹中。';

// The browser's way of saving: the Markdown document downloaded whole, the status and the alert.
async function expectMarkdownDownloaded(reader, seen) {
  await expect.poll(() => seen.downloads.length).toBe(1);
  const saved = await seen.downloads[0];
  expect(saved.name).toBe('chat.json_restored.md');
  expect(saved.bytes.equals(Buffer.from(archiveMarkdown, 'utf8'))).toBe(true);
  expect(await status(reader)).toEqual({ text: SAVED_TO_DOWNLOADS, className: 'status-success' });
  expect(seen.alerts).toEqual([ALERT]);
}

// Records alerts and downloads (saved into `dir`) as they happen.
function watchSaves(page, dir) {
  const seen = { alerts: [], downloads: [] };
  page.on('dialog', dialog => {
    seen.alerts.push(dialog.message());
    dialog.accept();
  });
  page.on('download', download => {
    const target = path.join(dir, `download-${seen.downloads.length}-${download.suggestedFilename()}`);
    seen.downloads.push(download.saveAs(target).then(() => ({ name: download.suggestedFilename(), bytes: fs.readFileSync(target) })));
  });
  return seen;
}

async function click(page, id) {
  await page.locator(id).click();
}

test.describe('document builders', () => {
  test('Markdown documents', async ({ reader }) => {
    const results = await reader.evaluate(cases => cases.map(([, list, name]) => buildMarkdownDocument(list, { fileName: name })), markdownCases);
    markdownCases.forEach(([name, , , expected], index) => expect(results[index], name).toBe(expected));
  });

  // The golden files pin the document's bytes; these are the ways it can still go wrong with
  // other inputs: a name that lands elsewhere or opens a tag, a sheet or rows not put in whole.
  test('offline documents carry the name in the title and header only, unable to open a tag', async ({ reader }) => {
    const names = ['chat.json', 'Tom & Jerry.json', '<script>alert(1)</script>.json', 'a</title><img src=x onerror=alert(2)>'];
    const read = await reader.evaluate(names => names.map(name => {
      const text = buildOfflineDocument('\n<div class="message-row user-msg">x</div>', { fileName: name, styleText: '\n        body { color: red; }\n    ' });
      const saved = new DOMParser().parseFromString(text, 'text/html');
      return {
        title: saved.title,
        header: saved.querySelector('.preview-header').textContent,
        elements: [...saved.querySelectorAll('*')].map(element => element.tagName.toLowerCase()).join(' '),
      };
    }), names);
    const elements = 'html head meta meta title style body div div div div div a';
    names.forEach((name, index) => expect(read[index], name).toEqual({
      title: `Offline Chat - ${name}`, header: `📄 离线对话存档: ${name}`, elements,
    }));
  });

  test('offline documents hold the sheet and the rows exactly as given, where the overrides can follow them', async ({ reader }) => {
    const style = '\n        body { color: red; }\n        .x::before { content: "<&>"; }\n    ';
    const chat = '\n            <div class="message-row user-msg">a &amp; b <details class="thought-box" open=""></details></div>';
    const text = await reader.evaluate(({ style, chat }) => buildOfflineDocument(chat, { fileName: 'chat.json', styleText: style }), { style, chat });
    expect(text.split(style)).toHaveLength(2);
    expect(text).toContain(`<style>\n    ${style}\n    body { height: auto; overflow: auto; display: block; }`);
    expect(text.split(`<div id="preview-container">${chat}</div>`)).toHaveLength(2);
    expect(text.startsWith('\n<!DOCTYPE html>\n')).toBe(true);
    expect(text.endsWith('</html>')).toBe(true);
  });
});

test.describe('saving in a browser', () => {
  test('the Markdown button downloads the document', async ({ reader, tempDir }) => {
    const seen = watchSaves(reader, tempDir);
    await chooseFile(reader, fileFromText('chat.json', archive));
    await click(reader, '#dl-md-btn');
    await expectMarkdownDownloaded(reader, seen);
  });

  test('the offline button downloads the page with the sheet and the live preview, open boxes saved open', async ({ reader, tempDir }) => {
    const seen = watchSaves(reader, tempDir);
    await chooseFile(reader, fileFromText('chat.json', archive));
    await reader.locator('details.thought-box summary').nth(1).click();
    const inputs = await reader.evaluate(() => ({
      style: document.querySelector('style').textContent,
      chat: previewMarkup(),
    }));
    expect(inputs.chat).toContain('<details class="thought-box" open="">');
    expect(inputs.chat).toContain('First <strong>answer</strong>\n<br>line');

    await click(reader, '#dl-html-btn');
    await expect.poll(() => seen.downloads.length).toBe(1);
    const saved = await seen.downloads[0];
    expect(saved.name).toBe('chat.json_offline.html');
    // The live sheet and the live rows, as they were when the button was clicked.
    const text = saved.bytes.toString('utf8');
    expect(text).toContain(`<style>\n    ${inputs.style}\n    body {`);
    expect(text).toContain(`<div id="preview-container">${inputs.chat}</div>`);
    expect(saved.bytes.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]))).toBe(false);
    expect(await status(reader)).toEqual({ text: SAVED_TO_DOWNLOADS, className: 'status-success' });
    expect(seen.alerts).toEqual([ALERT]);
  });

  test('pasted images, shown by blob addresses, are saved with their data', async ({ reader }) => {
    await chooseFile(reader, path.join(__dirname, '..', 'fixtures', 'layouts', 'workspace.json'));
    const images = await reader.evaluate(() => ({
      shown: [...document.querySelectorAll('#preview-container img.inline-image')].map(image => image.src.slice(0, 5)),
      saved: [...previewMarkup().matchAll(/<img class="inline-image" src="([^"]{5})/g)].map(([, address]) => address),
      asBuilt: previewMarkup() === rowsMarkup(parsedData, 0, parsedData.length),
    }));
    expect(images.shown.length).toBeGreaterThan(0);
    expect(images.shown.every(address => address === 'blob:')).toBe(true);
    expect(images.saved).toEqual(images.shown.map(() => 'data:'));
    expect(images.asBuilt).toBe(true);
    // The blob addresses draw the images.
    await expect.poll(() => reader.evaluate(() => [...document.querySelectorAll('#preview-container img.inline-image')]
      .every(image => image.complete && image.naturalWidth > 0))).toBe(true);
  });

  test('a lone surrogate is saved as U+FFFD with the text after it kept', async ({ reader, tempDir }) => {
    const seen = watchSaves(reader, tempDir);
    await chooseFile(reader, fileFromText('lone.json', '[{"role":"user","text":"x\\ud800y"}]'));
    await click(reader, '#dl-md-btn');
    await click(reader, '#dl-html-btn');
    await expect.poll(() => seen.downloads.length).toBe(2);
    const [markdown, offline] = await Promise.all(seen.downloads);
    const replaced = Buffer.from([0x78, 0xef, 0xbf, 0xbd, 0x79]);
    expect(markdown.bytes.equals(Buffer.from('# Chat History: lone.json\n\n### 👤 User\n\nx\ufffdy\n\n---\n\n', 'utf8'))).toBe(true);
    expect(offline.bytes.includes(replaced)).toBe(true);
  });

  test('object URLs are revoked right after the download starts', async ({ reader, tempDir }) => {
    await reader.addInitScript(() => {
      window.urlLog = [];
      const create = URL.createObjectURL;
      const revoke = URL.revokeObjectURL;
      URL.createObjectURL = blob => { const url = create(blob); urlLog.push(['create', url]); return url; };
      URL.revokeObjectURL = url => { urlLog.push(['revoke', url]); revoke(url); };
    });
    await reader.goto(pageUrl);
    const seen = watchSaves(reader, tempDir);
    await chooseFile(reader, fileFromText('chat.json', archive));
    await click(reader, '#dl-md-btn');
    await expect.poll(() => seen.downloads.length).toBe(1);
    await seen.downloads[0];
    const log = await reader.evaluate(() => urlLog);
    expect(log.map(([kind]) => kind)).toEqual(['create', 'revoke']);
    expect(log[1][1]).toBe(log[0][1]);
  });

  test('a failing download shows the save error', async ({ reader }) => {
    await reader.addInitScript(() => {
      URL.createObjectURL = () => { throw new Error('no object URLs here'); };
    });
    await reader.goto(pageUrl);
    const alerts = [];
    reader.on('dialog', dialog => { alerts.push(dialog.message()); dialog.accept(); });
    await chooseFile(reader, fileFromText('chat.json', archive));
    await click(reader, '#dl-md-btn');
    expect(await status(reader)).toEqual({ text: '❌ 保存失败', className: 'status-error' });
    expect(alerts).toEqual([]);
  });
});

test.describe('the saved offline page', () => {
  test('opens on its own with header, rows, working boxes and the footer link, and asks the network for nothing', async ({ reader, tempDir, browser }) => {
    const seen = watchSaves(reader, tempDir);
    await chooseFile(reader, fileFromText('chat.json', archive));
    await reader.locator('details.thought-box summary').first().click();
    await click(reader, '#dl-html-btn');
    await expect.poll(() => seen.downloads.length).toBe(1);
    const saved = await seen.downloads[0];
    const alone = path.join(tempDir, 'alone');
    fs.mkdirSync(alone);
    const file = path.join(alone, saved.name);
    fs.writeFileSync(file, saved.bytes);

    const context = await browser.newContext();
    const requests = [];
    context.on('request', request => requests.push(request.url()));
    const offline = await context.newPage();
    const errors = [];
    offline.on('pageerror', error => errors.push(error.message));
    await offline.goto(pathToFileURL(file).href);
    await offline.waitForLoadState('load');

    await expect(offline).toHaveTitle('Offline Chat - chat.json');
    await expect(offline.locator('.preview-header')).toHaveText('📄 离线对话存档: chat.json');
    await expect(offline.locator('.message-row')).toHaveCount(3);
    await expect(offline.locator('.user-msg .md-content')).toHaveText('Hi & <b>');
    const boxes = offline.locator('details.thought-box');
    await expect(boxes.nth(0)).toHaveAttribute('open', '');
    await expect(boxes.nth(1)).not.toHaveAttribute('open');
    await boxes.nth(1).locator('summary').click();
    await expect(boxes.nth(1)).toHaveAttribute('open', '');
    await expect(offline.getByText('second plan')).toBeVisible();
    await expect(offline.locator('.thought-content').first()).toHaveCSS('color', 'rgb(161, 161, 170)');
    await expect(offline.locator('body')).toHaveCSS('background-color', 'rgb(13, 13, 18)');

    const link = offline.getByRole('link', { name: 'Veskar' });
    await expect(link).toHaveAttribute('href', 'https://veskar.example/');
    expect(await link.getAttribute('target')).toBeNull();
    await expect(offline.getByText('Generated by Veskar 的极客工具箱')).toBeVisible();

    expect(requests).toEqual([pathToFileURL(file).href]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

// The bridge as the page sees it in the application: the dialog and message box answer as the
// test says, and writeTextFile writes the real file through the test runner.
async function openWithNative(page, behaviour) {
  await page.exposeFunction('writeFileForTest', (file, text) => fs.writeFileSync(file, text));
  await page.addInitScript(behaviour => {
    window.nativeCalls = [];
    window.quillmark = {
      dialog: {
        save: async options => {
          nativeCalls.push(['save', options]);
          if (behaviour.saveFails) throw new Error('the dialog could not open');
          return behaviour.savePath;
        },
        message: async (text, options) => {
          nativeCalls.push(['message', text, options]);
          if (behaviour.messageFails) throw new Error('the message box could not open');
          return null;
        },
      },
      fs: {
        writeTextFile: async (file, text) => {
          nativeCalls.push(['write', file, text.isWellFormed()]);
          await window.writeFileForTest(file, text);
          return null;
        },
      },
    };
  }, behaviour);
  await page.goto(pageUrl);
  await chooseFile(page, fileFromText('chat.json', archive));
}

const nativeCalls = page => page.evaluate(() => nativeCalls);
const saveFailures = page => page.consoleErrors.filter(text => text.startsWith('原生保存调用失败:'));

test.describe('saving through the native services', () => {
  test('cancelling the dialog says so and saves nothing', async ({ reader, tempDir }) => {
    await openWithNative(reader, { savePath: null });
    const seen = watchSaves(reader, tempDir);
    await click(reader, '#dl-md-btn');
    await expect(reader.locator('#status-box')).toHaveText('ℹ️ 已取消保存');
    await click(reader, '#dl-html-btn');
    await expect.poll(() => nativeCalls(reader).then(calls => calls.length)).toBe(2);
    expect(await status(reader)).toEqual({ text: 'ℹ️ 已取消保存', className: 'status-success' });
    expect(await nativeCalls(reader)).toEqual([
      ['save', { defaultPath: 'chat.json_restored.md', filters: [{ name: 'Markdown 文档', extensions: ['md'] }] }],
      ['save', { defaultPath: 'chat.json_offline.html', filters: [{ name: '离线网页文档', extensions: ['html'] }] }],
    ]);
    expect(seen.downloads).toEqual([]);
    expect(seen.alerts).toEqual([]);
  });

  test('saving writes the file, replacing an old one, and confirms with the path', async ({ reader, tempDir }) => {
    const target = path.join(tempDir, 'chosen.md');
    fs.writeFileSync(target, 'old content that is longer than nothing '.repeat(100));
    await openWithNative(reader, { savePath: target });
    const seen = watchSaves(reader, tempDir);
    await click(reader, '#dl-md-btn');
    await expect.poll(() => nativeCalls(reader).then(calls => calls.length)).toBe(3);
    expect(fs.readFileSync(target).equals(Buffer.from(archiveMarkdown, 'utf8'))).toBe(true);
    expect(await status(reader)).toEqual({ text: SAVED_NATIVELY, className: 'status-success' });
    expect((await nativeCalls(reader)).slice(1)).toEqual([
      ['write', target, true],
      ['message', `Veskar，文件已成功保存！\n\n路径：${target}`, { title: '保存成功' }],
    ]);
    expect(seen.downloads).toEqual([]);
    expect(seen.alerts).toEqual([]);
    expect(saveFailures(reader)).toEqual([]);
  });

  test('the text crosses the bridge well-formed', async ({ reader, tempDir }) => {
    const target = path.join(tempDir, 'lone.md');
    await openWithNative(reader, { savePath: target });
    await chooseFile(reader, fileFromText('lone.json', '[{"role":"user","text":"x\\ud800y\\udc00z"}]'));
    await click(reader, '#dl-md-btn');
    await expect(reader.locator('#status-box')).toHaveText(SAVED_NATIVELY);
    expect((await nativeCalls(reader)).find(([kind]) => kind === 'write')).toEqual(['write', target, true]);
    expect(fs.readFileSync(target, 'utf8')).toBe('# Chat History: lone.json\n\n### 👤 User\n\nx\ufffdy\ufffdz\n\n---\n\n');
  });

  const fallbacks = [
    ['a failing dialog', { saveFails: true }, false],
    ['a failing write', { savePath: '/nonexistent-folder/chosen.md' }, false],
    ['a failing message box after a good write', { messageFails: true }, true],
  ];
  for (const [name, behaviour, written] of fallbacks) {
    test(`${name} falls back to a download`, async ({ reader, tempDir }) => {
      const target = path.join(tempDir, 'chosen.md');
      await openWithNative(reader, { savePath: target, ...behaviour });
      const seen = watchSaves(reader, tempDir);
      await click(reader, '#dl-md-btn');
      await expectMarkdownDownloaded(reader, seen);
      expect(saveFailures(reader)).toHaveLength(1);
      expect(fs.existsSync(target)).toBe(written);
    });
  }
});
