// The same page in the application's own WebKitGTK web view: every page is a fresh
// process of the benchmark host, whose file chooser hands the page the archive.
'use strict';

const fs = require('fs');
const path = require('path');
const { HostProcess } = require('./webkit-host');
const { pause } = require('./scenario');

const probeSource = fs.readFileSync(path.join(__dirname, 'page-probe.js'), 'utf8');

class WebKitEngine {
  // `env` holds the display and the temporary profile folders.
  constructor(hostExecutable, env) {
    this.hostExecutable = hostExecutable;
    this.env = env;
    this.host = null;
  }

  async open() {
    this.host = new HostProcess(this.hostExecutable, this.env);
    this.startupMs = await this.host.startupMs();
    await this.host.run(probeSource);
  }

  call(name, args = [], timeoutMs = 60_000) {
    const body = `return await globalThis.quillmarkBench[${JSON.stringify(name)}](...${JSON.stringify(args)});`;
    return this.host.run(body, timeoutMs);
  }

  async giveFloorFile(file) {
    await this.host.choose(file);
    await this.call('chooseFloorFile', [], 60_000);
  }

  // The drop zone's click opens the page's file chooser, which the host answers.
  async importFile(file) {
    await this.host.choose(file);
    await this.call('clickDropZone');
  }

  // WebKitGTK offers no call to collect garbage; JavaScriptCore collects on its own
  // timers once the page is idle, so give it a moment.
  async collectGarbage() {
    await pause(1000);
  }

  async heap() {
    return null;
  }

  async memory() {
    return this.host.memory();
  }

  async close() {
    await this.host.quit();
    this.host = null;
  }

  async abandon() {
    if (this.host) this.host.kill();
    this.host = null;
  }

  async shutdown() {
    await this.abandon();
  }
}

module.exports = { WebKitEngine };
