// The same page in the application's own WebKitGTK web view: every page is a fresh
// process of the benchmark host, whose file chooser hands the page the archive.
'use strict';

const { HostProcess } = require('./webkit-host');
const { pause, probeSource } = require('./scenario');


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

  async call(name, args = [], timeoutMs = 60_000) {
    // WebKitGTK reports a rejection with a DOMException only as "Unsupported result type":
    // rethrown as a plain Error, its name and message reach the driver.
    const body = `try {
      return await globalThis.quillmarkBench[${JSON.stringify(name)}](...${JSON.stringify(args)});
    } catch (error) {
      throw new Error(\`\${error && error.name}: \${error && error.message}\`);
    }`;
    try {
      return await this.host.run(body, timeoutMs);
    } catch (error) {
      error.message = `${name}: ${error.message}`;
      throw error;
    }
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

  // The host's script line cannot press keys; it runs the two commands Ctrl+A and Ctrl+C
  // stand for, as a script the application runs.
  selectAllAndCopy(timeoutMs) {
    return this.call('selectAllAndCopy', [], timeoutMs);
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

  // The end of what the host wrote to its error output.
  lastWords() {
    return this.host ? this.host.stderr.trim().split('\n').slice(-3).join(' / ').slice(-400) : '';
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
