// One process of the benchmark host (or of the minimal window), driven over its
// standard input and output, one JSON object a line (see bench/native/bench_channel.h).
'use strict';

const { spawn } = require('child_process');
const readline = require('readline');
const { engineMemory } = require('./process-memory');

class HostProcess {
  // Starts the executable; `loaded` settles when the page has finished loading.
  constructor(executable, env) {
    this.pending = new Map();
    this.nextId = 1;
    this.stderr = '';
    this.exited = false;
    let onLoaded;
    let onFailed;
    this.loaded = new Promise((resolve, reject) => {
      onLoaded = resolve;
      onFailed = reject;
    });
    this.loaded.catch(() => {});

    // Both clocks are CLOCK_MONOTONIC, so the host's "loaded" time minus this one is
    // the start-up, exec included.
    this.spawnedAt = process.hrtime.bigint();
    this.child = spawn(executable, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.pid = this.child.pid;
    this.child.stderr.on('data', data => {
      this.stderr = (this.stderr + data).slice(-4000);
    });
    this.child.on('exit', (code, signal) => {
      this.exited = true;
      const failure = new Error(`${executable} ended (${signal || `status ${code}`}): ${this.stderr.trim()}`);
      onFailed(failure);
      for (const { reject } of this.pending.values()) reject(failure);
      this.pending.clear();
    });
    readline.createInterface({ input: this.child.stdout }).on('line', line => {
      if (!line.startsWith('{')) return;
      const message = JSON.parse(line);
      if (message.event === 'loaded') {
        onLoaded((BigInt(message.at) * 1000n - this.spawnedAt));
      } else if (this.pending.has(message.id)) {
        const { resolve, reject } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if ('error' in message) reject(new Error(message.error));
        else resolve(message.value);
      }
    });
  }

  // Milliseconds from before exec to the page loaded.
  async startupMs(timeoutMs = 60_000) {
    const nanoseconds = await withTimeout(this.loaded, timeoutMs, 'the page to load');
    return Number(nanoseconds) / 1e6;
  }

  request(message, timeoutMs) {
    if (this.exited) return Promise.reject(new Error(`the host has ended: ${this.stderr.trim()}`));
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.child.stdin.write(`${JSON.stringify({ id, ...message })}\n`);
    return withTimeout(answer, timeoutMs, `the host to answer ${JSON.stringify(message).slice(0, 80)}`);
  }

  // Runs the body of an async function in the page and returns its JSON result.
  run(body, timeoutMs = 60_000) {
    return this.request({ run: body }, timeoutMs);
  }

  // The file the host gives the page's next file chooser.
  choose(path) {
    return this.request({ choose: path }, 10_000);
  }

  memory() {
    return engineMemory(this.pid);
  }

  async quit() {
    if (this.exited) return;
    const ended = new Promise(resolve => this.child.once('exit', resolve));
    try {
      await this.request({ quit: true }, 10_000);
      await withTimeout(ended, 10_000, 'the host to end');
    } catch (error) {
      this.kill();
    }
  }

  kill() {
    if (!this.exited) this.child.kill('SIGKILL');
  }
}

function withTimeout(promise, timeoutMs, what) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new TimeoutError(`timed out after ${timeoutMs / 1000} s waiting for ${what}`)),
      timeoutMs);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

class TimeoutError extends Error {}

module.exports = { HostProcess, withTimeout, TimeoutError };
