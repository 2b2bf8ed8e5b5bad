// The page in headless Chromium, driven by Playwright: files go in through the real file
// inputs (setFiles), the heap is read through the DevTools protocol. With `service`, a
// stand-in for the application's service object is there from document start, so the page
// takes the application's paths; without it, it is the portable edition.
'use strict';

const { pathToFileURL } = require('url');
const { chromium } = require('@playwright/test');
const { withTimeout } = require('./webkit-host');
const { probeSource } = require('./scenario');

const launchOptions = {
  headless: true,
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', '--js-flags=--expose-gc'],
};

// What the host injects, as far as the page can tell: every call resolves, as it does once
// the user has answered a dialog (here by cancelling the save).
function serviceObject() {
  window.quillmark = {
    invoke: (command, args) => (command === 'greet'
      ? Promise.resolve(`Hello, ${args && args.name}!`)
      : Promise.reject(new Error(`unknown command: ${command}`))),
    dialog: { save: () => Promise.resolve(null), message: () => Promise.resolve(null) },
    fs: { writeTextFile: () => Promise.resolve(null) },
    shell: { open: () => Promise.resolve(null) },
  };
}

class ChromiumEngine {
  // `pageFile` is the index.html to load: the one the WebKitGTK build embeds.
  static async launch(pageFile, { service = false } = {}) {
    const engine = new ChromiumEngine();
    engine.pageUrl = pathToFileURL(pageFile).href;
    engine.service = service;
    await engine.relaunch();
    return engine;
  }

  async relaunch() {
    if (this.browser) await withTimeout(this.browser.close(), 30_000, 'Chromium to close').catch(() => {});
    this.browser = await chromium.launch(launchOptions);
    this.version = this.browser.version();
  }

  async open() {
    // The application's window size, so the same rows are on screen in both engines.
    this.context = await this.browser.newContext({
      viewport: { width: 1300, height: 800 }, permissions: ['clipboard-read', 'clipboard-write'] });
    if (this.service) await this.context.addInitScript(serviceObject);
    this.page = await this.context.newPage();
    await this.page.goto(this.pageUrl);
    await this.page.evaluate(probeSource);
    this.devtools = await this.context.newCDPSession(this.page);
  }

  call(name, args = [], timeoutMs = 60_000) {
    const result = this.page.evaluate(([method, values]) => globalThis.quillmarkBench[method](...values), [name, args]);
    return withTimeout(result, timeoutMs, `${name} in Chromium`);
  }

  async giveFloorFile(file) {
    await this.call('floorInput');
    await this.page.setInputFiles('#bench-floor-input', file);
  }

  // A click on the drop zone opens the page's file chooser, which Playwright answers.
  async importFile(file) {
    const chooser = this.page.waitForEvent('filechooser');
    await this.page.click('#drop-zone');
    await (await chooser).setFiles(file);
  }

  // Real keys, Ctrl+A then Ctrl+C, with the caret in the preview; the page's clock runs from
  // the first key to the frame after the copy event was handled.
  async selectAllAndCopy(timeoutMs) {
    await this.call('armCopy');
    const keys = (async () => {
      await this.page.keyboard.press('Control+A');
      await this.page.keyboard.press('Control+C');
    })();
    await withTimeout(keys, timeoutMs, 'Select All and Copy in Chromium');
    return this.call('waitForCopy', [], timeoutMs);
  }

  async collectGarbage() {
    await this.devtools.send('HeapProfiler.collectGarbage');
  }

  // V8's heap in use; the engine's own DOM objects are counted apart.
  async heap() {
    const usage = await this.devtools.send('Runtime.getHeapUsage');
    return { jsBytes: usage.usedSize, domBytes: usage.embedderHeapUsedSize ?? null };
  }

  async memory() {
    return null;
  }

  async close() {
    await withTimeout(this.context.close(), 60_000, 'the Chromium page to close');
  }

  // A page stuck in a long task may not close on request: start the browser afresh.
  async abandon() {
    await this.relaunch();
  }

  async shutdown() {
    await withTimeout(this.browser.close(), 30_000, 'Chromium to close').catch(() => {});
  }
}

module.exports = { ChromiumEngine };
