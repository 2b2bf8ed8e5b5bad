// A display of the benchmark's own for the WebKitGTK windows: Xvfb picks a free display
// number itself (-displayfd), so no other X server started at the same moment can take
// the same one, and nothing depends on the desktop the benchmark was started from.
// -noreset: by default the server resets when its last client leaves, and a window
// started during that reset finds no display; ours come and go one after another.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function startDisplay(timeoutMs = 30_000) {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let errors = '';
    let number = '';
    const timer = setTimeout(() => {
      server.kill();
      reject(new Error(`Xvfb did not start within ${timeoutMs / 1000} s: ${errors.trim()}`));
    }, timeoutMs);
    server.stderr.on('data', data => {
      errors = (errors + data).slice(-2000);
    });
    server.on('error', error => {
      clearTimeout(timer);
      reject(new Error(`cannot start Xvfb: ${error.message}`));
    });
    server.on('exit', code => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (status ${code}): ${errors.trim()}`));
    });
    // Xvfb writes the display number and a line feed once it accepts clients.
    server.stdio[3].on('data', data => {
      number += data;
      if (!number.includes('\n')) return;
      clearTimeout(timer);
      server.removeAllListeners('exit');
      resolve({
        display: `:${number.trim()}`,
        stop: () => server.kill(),
      });
    });
  });
}

// The hosts' environment: our own display, and profile folders that start empty.
function webkitEnvironment(display) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmark-bench-profile-'));
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  for (const [name, folder] of [['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache'], ['XDG_CONFIG_HOME', 'config']]) {
    env[name] = path.join(home, folder);
    fs.mkdirSync(env[name], { recursive: true });
  }
  return { env, home };
}

module.exports = { startDisplay, webkitEnvironment };
