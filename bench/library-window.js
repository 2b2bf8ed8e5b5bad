// The library view in the application's own WebKitGTK window (the benchmark host), over an
// index already built: the resident memory with the library open against the application
// idle, and a search from its Enter key to the frame that shows the results.
'use strict';

const fs = require('fs');
const path = require('path');
const { startDisplay, webkitEnvironment } = require('./display');
const { pause } = require('./scenario');
const { WebKitEngine } = require('./webkit');

// The application's identifier: its cache and data folders are named after it.
const APP_ID = 'com.veskar.app';

async function withWindow(executable, env, body) {
  const engine = new WebKitEngine(executable, env);
  await engine.open();
  try {
    // The page is on screen before anything is measured, as for the imports.
    await engine.call('afterNextFrame');
    return await body(engine);
  } finally {
    await engine.close();
  }
}

// `cache` holds the index `quillmark-reader --index` built over `folder`; the window is
// given the same index and the folder as its library, as a user who added it has them.
async function libraryWindowRun({ build, cache, folder, archives, words }) {
  const executable = path.join(build, 'bench', 'native', 'quillmark-bench-host');
  if (!fs.existsSync(executable)) throw new Error(`${executable} is missing: build it first (make bench does)`);
  const screen = await startDisplay();
  const { env, home } = webkitEnvironment(screen.display);
  try {
    // The first start fills the disk cache and makes the profile folders; not counted.
    await withWindow(executable, env, async () => null);
    // Idle: the application as it starts with no library, a second after its first frame.
    const idleMemory = await withWindow(executable, env, async engine => {
      await pause(1000);
      return engine.memory();
    });
    fs.mkdirSync(path.join(env.XDG_DATA_HOME, APP_ID), { recursive: true });
    fs.writeFileSync(path.join(env.XDG_DATA_HOME, APP_ID, 'library-folders.json'),
      JSON.stringify({ folders: [{ path: folder, excluded: [] }] }));
    return await withWindow(executable, { ...env, XDG_CACHE_HOME: cache }, async engine => {
      const opened = await engine.call('openLibrary', [archives], 120_000);
      if (opened === null) throw new Error(`the library view did not list ${archives} archives within 120 s`);
      const searches = {};
      for (const [name, word] of Object.entries(words)) {
        searches[name] = await engine.call('measureLibrarySearch', [word], 60_000);
        if (searches[name] === null) throw new Error(`the library's search for "${word}" showed nothing within 30 s`);
      }
      await pause(1000);
      return { idleMemory, openMs: opened.ms, searches, memory: await engine.memory() };
    });
  } finally {
    try {
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 500 });
    } catch (error) {
      process.stderr.write(`could not remove ${home}: ${error.message}\n`);
    }
    screen.stop();
  }
}

module.exports = { libraryWindowRun };
