// The offline page of a long conversation, whose rows the export builds in workers: the saved
// page must be the one the conversion core builds at once, byte for byte, whatever happens
// meanwhile, and wherever workers cannot help.
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { test, expect, fileFromText, chooseFile } = require('./helpers');

// About 2.5 MB of turns, enough characters to go to workers typeset, and as written once the
// page is told to hand over as little (importIn): Markdown
// with highlighted code, the texts the HTML parser rewrites (CRLF, a lone CR, U+00A0, and in
// some a NUL, which leaves its row to the parser) and markup characters, with a thought in
// every model turn, the first turn among them. No quotes: the parser gives them back unescaped
// in the rows drawn, unlike the core. No bold and inline code that cross: there the window
// saves the parser's repair and the core the markup as built.
function writeLongArchive(file) {
  const contents = [];
  for (let i = 0; i < 700; i++) {
    const text = [
      `## Turn ${i}\r\n`,
      `Some **bold** and \`code\` and <b>&amp;</b>, no\u00a0break, a lone\rreturn${i % 7 === 3 ? ', nul\u0000here' : ''}.\n`,
      '```python\n' + `def turn_${i}(x):\n    return [x * ${i} for _ in range(3)]  # a comment\n`.repeat(20) + '```\n',
      '- a list\n- of items\n\n'.repeat(10),
      'Prose that goes on for a while, with a link https://example.com/page and more words. '.repeat(20),
    ].join('\n');
    contents.push(i % 2 === 1
      ? { role: 'user', parts: [{ text }] }
      : { role: 'model', parts: [{ text: `Thinking ${i} about it.`, thought: true }, { text }] });
  }
  fs.writeFileSync(file, JSON.stringify({ contents }));
}

const sha256 = bytes => crypto.createHash('sha256').update(bytes).digest('hex');

// The page's export through its button, the saved file's name and digest.
async function exportPage(reader, dir) {
  const download = reader.waitForEvent('download', { timeout: 120_000 });
  await reader.locator('#dl-html-btn').click();
  const saved = await download;
  const target = path.join(dir, `saved-${Date.now()}.html`);
  await saved.saveAs(target);
  return { name: saved.suggestedFilename(), digest: sha256(fs.readFileSync(target)) };
}

// What the core builds at once from the chosen file, as the converter does, every box closed.
function coreDocumentDigest(reader, typeset) {
  return reader.evaluate(async typeset => {
    const file = document.getElementById('file-input').files[0];
    const text = convertArchiveText(await file.text(), {
      fileName: file.name, format: 'html', styleText: document.querySelector('style').textContent, typeset,
    });
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return Array.from(new Uint8Array(digest), byte => byte.toString(16).padStart(2, '0')).join('');
  }, typeset);
}

// The export as the page built it before its rows went to workers, for the preview as it is now.
function pageDocumentDigest(reader) {
  return reader.evaluate(async () => {
    const chatMarkup = previewMarkup();
    const text = buildOfflineDocument(chatMarkup, {
      fileName: originalFileName, styleText: document.querySelector('style').textContent,
      partsStyleText: offlinePartsStyle(parsedData, chatMarkup, readingMode() === 'typeset'),
    });
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    return Array.from(new Uint8Array(digest), byte => byte.toString(16).padStart(2, '0')).join('');
  });
}

// Imports the archive in the reading mode and, if `untilRead`, waits until the import's texts are
// read. Unless `ahead`, the rows are not built ahead, so that every worker started after is the
// export's.
async function importIn(reader, file, mode, { ahead = false, untilRead = true } = {}) {
  // As written, the page hands rows over only from 16M characters; an archive that long would
  // cost every run of these tests a minute and more.
  await reader.evaluate(({ mode, ahead }) => {
    EXPORT_WORKER_CHARACTERS.raw = EXPORT_WORKER_CHARACTERS.typeset;
    if (!ahead) EXPORT_WORKER_CHARACTERS.kept = 0;
    setReadingMode(mode);
  }, { mode, ahead });
  await chooseFile(reader, file, 120_000);
  if (untilRead) await reader.evaluate(() => shownConversationRead().then(() => true));
}

// How the build of the rows ahead ended: 'built', 'failed' or 'none' (none was started).
function rowsAhead(reader) {
  return reader.evaluate(async () => {
    const kept = previewWindow.keptRows;
    if (kept === null) return 'none';
    return (await kept.parts) === null ? 'failed' : 'built';
  });
}

// The page sizes its workers from the machine's cores: these tests see the same machine anywhere.
async function withCores(reader, cores) {
  await reader.addInitScript(cores => Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => cores }), cores);
  await reader.reload();
}

function countWorkers(reader) {
  const started = { count: 0 };
  reader.on('worker', () => started.count++);
  return started;
}

test.describe('a long conversation\'s offline page', () => {
  test.describe.configure({ timeout: 300_000 });
  let archive;
  test.beforeAll(() => {
    archive = path.join(fs.mkdtempSync(path.join(require('os').tmpdir(), 'quillmark-workers-')), 'long.json');
    writeLongArchive(archive);
  });
  test.afterAll(() => fs.rmSync(path.dirname(archive), { recursive: true, force: true }));

  // Built at the press, or ahead once the import is read, when the press finds them built. The
  // workers are counted from the import on, as one started for the rows ahead may be reported
  // after the import is read: the find's text worker, the build ahead's four, and the press's.
  const builds = [['at the press', false, 1, 4], ['ahead', true, 5, 0]];
  for (const mode of ['raw', 'typeset']) for (const [when, ahead, workersBefore, workersAtPress] of builds) {
    test(`built in workers ${when}, is the core's document byte for byte, and keeps open the boxes opened, in view or left behind (${mode})`, async ({ reader, tempDir }) => {
      reader.on('dialog', dialog => dialog.accept());
      await withCores(reader, 8);
      const started = countWorkers(reader);
      await importIn(reader, archive, mode, { ahead });
      expect(await rowsAhead(reader)).toBe(ahead ? 'built' : 'none');
      const saved = await exportPage(reader, tempDir);
      expect(saved).toEqual({ name: 'long.json_offline.html', digest: await coreDocumentDigest(reader, mode === 'typeset') });
      expect(started.count).toBe(workersBefore + workersAtPress);

      // A box opened in view: its row is built, and the document holds it open.
      await reader.locator('details.thought-box summary').first().click();
      const inView = await exportPage(reader, tempDir);
      expect(inView.digest).toBe(await pageDocumentDigest(reader));
      expect(inView.digest).not.toBe(saved.digest);

      // The same box left behind, far from the rows built.
      await reader.locator('#preview-container').click({ position: { x: 5, y: 5 } });
      await reader.keyboard.press('End');
      await expect(reader.locator('.message-row').last()).toContainText('Turn 699');
      expect(await reader.evaluate(() => previewWindow.openBoxes.size)).toBe(1);
      const leftBehind = await exportPage(reader, tempDir);
      expect(leftBehind.digest).toBe(inView.digest);
      expect(started.count).toBe(workersBefore + 3 * workersAtPress);
    });
  }

  test('pressed while its rows are built ahead, waits for them and starts no build of its own', async ({ reader, tempDir }) => {
    reader.on('dialog', dialog => dialog.accept());
    await withCores(reader, 8);
    const started = countWorkers(reader);
    await importIn(reader, archive, 'typeset', { ahead: true, untilRead: false });
    const download = reader.waitForEvent('download', { timeout: 120_000 });
    // Pressed as soon as the texts are read, when the build ahead has just started.
    const stillBuilding = await reader.evaluate(async () => {
      await shownConversationRead();
      let settled = false;
      previewWindow.keptRows.parts.then(() => { settled = true; });
      document.getElementById('dl-html-btn').click();
      return new Promise(resolve => setTimeout(() => resolve(!settled)));
    });
    expect(stillBuilding, 'the build ahead still running at the press').toBe(true);
    const saved = await download;
    const target = path.join(tempDir, 'saved.html');
    await saved.saveAs(target);
    expect(sha256(fs.readFileSync(target))).toBe(await coreDocumentDigest(reader, true));
    // The find's text worker and the four of the build ahead.
    expect(started.count).toBe(5);
  });

  // The rows built ahead are the mode's they were built in; where none can be built, the export
  // builds them itself.
  const aheadGone = [
    ['after the reading mode is switched', async reader => {
      await withCores(reader, 8);
      await importIn(reader, archive, 'typeset', { ahead: true });
      expect(await rowsAhead(reader)).toBe('built');
      await reader.evaluate(() => setReadingMode('raw'));
    }, 'raw'],
    ['when the browser has no workers to build them ahead', async reader => {
      await reader.addInitScript(() => { delete window.Worker; });
      await withCores(reader, 8);
      await importIn(reader, archive, 'typeset', { ahead: true });
      expect(await rowsAhead(reader)).toBe('failed');
    }, 'typeset'],
  ];
  for (const [name, arrange, mode] of aheadGone) {
    test(`is the core's document ${name}`, async ({ reader, tempDir }) => {
      reader.on('dialog', dialog => dialog.accept());
      await arrange(reader);
      const saved = await exportPage(reader, tempDir);
      expect(saved.digest).toBe(await coreDocumentDigest(reader, mode === 'typeset'));
    });
  }

  // What the click found is saved: an archive chosen or the reading mode switched while the rows
  // are built change neither the document nor its name.
  const meanwhile = [
    ['another archive imported', reader => chooseFile(reader, fileFromText('short.json', '[{"role":"user","text":"short"}]'))],
    ['the reading mode switched', reader => reader.evaluate(() => setReadingMode('raw'))],
  ];
  for (const [name, act] of meanwhile) {
    test(`is the one asked for, with ${name} during the build`, async ({ reader, tempDir }) => {
      reader.on('dialog', dialog => dialog.accept());
      await withCores(reader, 8);
      await importIn(reader, archive, 'typeset');
      const expected = await coreDocumentDigest(reader, true);
      const download = reader.waitForEvent('download', { timeout: 120_000 });
      await reader.locator('#dl-html-btn').click();
      expect(await reader.evaluate(() => offlinePageBuilding), 'the build still running').toBe(true);
      await act(reader);
      const saved = await download;
      const target = path.join(tempDir, 'saved.html');
      await saved.saveAs(target);
      expect({ name: saved.suggestedFilename(), digest: sha256(fs.readFileSync(target)) }).toEqual({ name: 'long.json_offline.html', digest: expected });
    });
  }

  test('is built once when the button is pressed again during the build', async ({ reader, tempDir }) => {
    reader.on('dialog', dialog => dialog.accept());
    await withCores(reader, 8);
    await importIn(reader, archive, 'typeset');
    const started = countWorkers(reader);
    const download = reader.waitForEvent('download', { timeout: 120_000 });
    await reader.locator('#dl-html-btn').click();
    await reader.locator('#dl-html-btn').click();
    await download;
    // A second build would have started workers of its own at the second press.
    expect(started.count).toBe(4);
    expect(await reader.evaluate(() => offlinePageBuilding)).toBe(false);
  });

  // Where workers cannot help the page builds the rows itself, to the same bytes.
  const withoutWorkers = [
    ['the browser has no workers', async reader => {
      await reader.addInitScript(() => { delete window.Worker; });
      await withCores(reader, 8);
    }, null],
    ['the workers cannot load the core', reader => withCores(reader, 8), reader => reader.evaluate(() => URL.revokeObjectURL(coreWorkerAddress))],
    ['the machine has two cores, too few for workers to build faster', reader => withCores(reader, 2), null],
  ];
  for (const [name, before, after] of withoutWorkers) {
    test(`is the core's document when ${name}`, async ({ reader, tempDir }) => {
      reader.on('dialog', dialog => dialog.accept());
      await before(reader);
      await importIn(reader, archive, 'typeset');
      if (after) await after(reader);
      const started = countWorkers(reader);
      const saved = await exportPage(reader, tempDir);
      expect(saved).toEqual({ name: 'long.json_offline.html', digest: await coreDocumentDigest(reader, true) });
      expect(started.count, 'workers that loaded the core').toBe(0);
    });
  }
});
