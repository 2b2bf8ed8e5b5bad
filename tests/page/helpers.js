// Shared pieces of the page tests: loading the real page, importing files through
// its real controls, and temporary folders for generated fixtures.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const base = require('@playwright/test');

// The built page (scripts/build-page), whose conversion core holds the typeset renderer:
// the one the build embeds, named by CTest, or else the default build's.
const builtPageDir = process.env.QM_PAGE_DIR || path.join(__dirname, '..', '..', 'build', 'page');
const builtPagePath = path.join(builtPageDir, 'index.html');
if (!fs.existsSync(builtPagePath)) throw new Error(`${builtPagePath} is missing: build the page with scripts/build-page or make build`);
const pageUrl = pathToFileURL(builtPagePath).href;
// The probes every driver puts into the page (quillmarkProbe); present in each document the
// test's page opens.
const probesPath = path.join(__dirname, '..', 'page-probes.js');

const PARSING = '🔄 正在解析...';
const PARSE_ERROR = '❌ 解析错误，请确认是否为有效 JSON 文件。';
const NOTHING_FOUND = '⚠️ 未在文件中找到支持的对话格式。';
const READ_ERROR = '❌ 读取文件失败';

function successMessage(entries, thoughts) {
  return `✅ 解析成功！共 ${entries} 条对话，修复 ${thoughts} 处深度思考。`;
}

// `reader` is the page with the app loaded and the probes in it; any uncaught error in it
// fails the test, since the page must never throw out of its handlers.
const test = base.test.extend({
  reader: async ({ page }, use) => {
    const errors = [];
    const consoleErrors = [];
    page.on('pageerror', error => errors.push(error.message));
    page.on('console', message => {
      if (message.type() === 'error') consoleErrors.push(message.text());
    });
    await page.addInitScript({ path: probesPath });
    await page.goto(pageUrl);
    page.consoleErrors = consoleErrors;
    await use(page);
    base.expect(errors, 'uncaught errors in the page').toEqual([]);
  },
  // A fresh folder for files made by the test, removed afterwards.
  tempDir: async ({}, use) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmark-page-'));
    await use(dir);
    fs.rmSync(dir, { recursive: true, force: true });
  },
});

// A file for the chooser or a drop: { name, buffer } or a path on disk.
function fileFromText(name, text) {
  return { name, mimeType: 'application/json', buffer: Buffer.from(text, 'utf8') };
}

async function waitForImport(page, timeout = 60_000) {
  await base.expect(page.locator('#status-box')).not.toHaveText(PARSING, { timeout });
}

// Clicks the drop zone like a user, answers the file chooser, and waits for the import to end.
async function chooseFile(page, file, timeout) {
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#drop-zone').click();
  await (await chooser).setFiles(file);
  await waitForImport(page, timeout);
}

async function status(page) {
  return page.locator('#status-box').evaluate(box => ({ text: box.textContent, className: box.className }));
}

// Drag events carrying real File objects, dispatched where a user would drop them.
// Returns whether each event's default handling was cancelled.
async function dragFiles(page, selector, types, files) {
  const payload = files.map(file => ({ name: file.name, bytes: [...file.buffer] }));
  return page.evaluate(({ selector, types, payload }) => {
    const target = document.querySelector(selector);
    const transfer = new DataTransfer();
    for (const file of payload) transfer.items.add(new File([new Uint8Array(file.bytes)], file.name));
    return types.map(type => {
      const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer });
      return !target.dispatchEvent(event);
    });
  }, { selector, types, payload });
}

module.exports = {
  test,
  expect: base.expect,
  pageUrl,
  builtPageDir,
  PARSING,
  PARSE_ERROR,
  NOTHING_FOUND,
  READ_ERROR,
  successMessage,
  fileFromText,
  waitForImport,
  chooseFile,
  status,
  dragFiles,
};
