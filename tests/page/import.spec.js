// Importing through the page's real controls: the file chooser, drops, encodings, every
// status message, the preview, and the export buttons' inertness.
const fs = require('fs');
const path = require('path');
const {
  test, expect, pageUrl, PARSE_ERROR, NOTHING_FOUND, READ_ERROR, successMessage,
  fileFromText, waitForImport, chooseFile, status, dragFiles,
} = require('./helpers');
const { conversation, writeDeepArchive, writeLargeArchive } = require('./archives');

const lines = rows => rows.map(([indent, text]) => `\n${' '.repeat(indent)}${text}`).join('');

const threeTurns = JSON.stringify({
  contents: [
    { role: 'user', parts: [{ text: 'Hi **there**' }] },
    { role: 'model', parts: [{ text: 'plan\nstep', thought: true }, { text: 'Answer & <b>' }] },
    { role: 'user', parts: ['`ok`'] },
  ],
});

const threeTurnsMarkup = lines([
  [12, '<div class="message-row user-msg">'],
  [16, '<div class="avatar">👤</div>'],
  [16, '<div class="message-body">'],
  [20, '<div class="role-name">User</div>'],
  [20, ''],
  [20, '<div class="md-content">Hi <strong>there</strong></div>'],
  [16, '</div>'],
  [12, '</div>'],
  [12, '<div class="message-row model-msg">'],
  [16, '<div class="avatar">🤖</div>'],
  [16, '<div class="message-body">'],
  [20, '<div class="role-name">Model</div>'],
  [20, lines([
    [16, '<details class="thought-box">'],
    [20, '<summary></summary>'],
    [20, '<div class="thought-content md-content">plan<br>step</div>'],
    [16, '</details>'],
  ])],
  [20, '<div class="md-content">Answer &amp; &lt;b&gt;</div>'],
  [16, '</div>'],
  [12, '</div>'],
  [12, '<div class="message-row user-msg">'],
  [16, '<div class="avatar">👤</div>'],
  [16, '<div class="message-body">'],
  [20, '<div class="role-name">User</div>'],
  [20, ''],
  [20, '<div class="md-content"><code class="inline-code">ok</code></div>'],
  [16, '</div>'],
  [12, '</div>'],
]);

const noTurns = JSON.stringify({ contents: [{ role: 'system', text: 'nothing' }] });

async function buttonsActive(page) {
  return page.evaluate(() => ['dl-html-btn', 'dl-md-btn'].map(id => document.getElementById(id).classList.contains('active')));
}

async function pageState(page) {
  return page.evaluate(() => ({
    header: document.getElementById('preview-header').textContent,
    preview: previewMarkup(),
    parsedData,
    originalFileName,
  }));
}

test.describe('import through the file chooser', () => {
  test('shows the counts, the header and the rows, and wakes the buttons', async ({ reader }) => {
    await chooseFile(reader, fileFromText('chat.json', threeTurns));
    expect(await status(reader)).toEqual({ text: successMessage(3, 1), className: 'status-success' });
    expect(await buttonsActive(reader)).toEqual([true, true]);
    const state = await pageState(reader);
    expect(state.header).toBe('👁️ 预览: chat.json');
    expect(state.preview).toBe(threeTurnsMarkup);
    expect(state.originalFileName).toBe('chat.json');
    expect(await reader.locator('details.thought-box').evaluate(box => box.open)).toBe(false);
  });

  test('choosing the same file again imports it again', async ({ reader, tempDir }) => {
    const file = path.join(tempDir, 'same.json');
    fs.writeFileSync(file, conversation(2));
    await chooseFile(reader, file);
    expect((await status(reader)).text).toBe(successMessage(2, 1));
    expect(await reader.locator('#file-input').evaluate(input => input.value)).not.toBe('');

    fs.writeFileSync(file, conversation(4));
    const chooser = reader.waitForEvent('filechooser');
    await reader.locator('#drop-zone').click();
    // The old selection is cleared before the chooser opens, so the same name changes the input again.
    expect(await reader.locator('#file-input').evaluate(input => input.value)).toBe('');
    await (await chooser).setFiles(file);
    await waitForImport(reader);
    expect((await status(reader)).text).toBe(successMessage(4, 1));
  });

  test('a long preview builds only its first rows, and the next import replaces them', async ({ reader, tempDir }) => {
    const long = path.join(tempDir, 'long.json');
    fs.writeFileSync(long, conversation(3000));
    // The moment the long archive reports success, a short one is dropped on the zone.
    await reader.evaluate(short => {
      quillmarkProbe.importEnd(() => {
        window.rowsAtSuccess = quillmarkProbe.rows().length;
        const transfer = new DataTransfer();
        transfer.items.add(new File([short], 'short.json', { type: 'application/json' }));
        document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      });
    }, conversation(2));
    await chooseFile(reader, long);
    await expect(reader.locator('#preview-header')).toHaveText('👁️ 预览: short.json');
    expect(await reader.evaluate(() => window.rowsAtSuccess)).toBeLessThan(3000);
    expect((await status(reader)).text).toBe(successMessage(2, 1));
    // Rows of the long archive must never join the new preview, also once the view has moved
    // and the rows near it are built again.
    await reader.locator('#preview-container').evaluate(preview => preview.scrollBy({ top: 200, behavior: 'instant' }));
    await reader.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
    expect(await reader.locator('.message-row').count()).toBe(2);

    await chooseFile(reader, long);
    await expect(reader.locator('.message-row').first()).toContainText('Question 0');
    expect(await reader.locator('.message-row').count()).toBeLessThan(100);
  });
});

test.describe('import by drag and drop', () => {
  test('the zone lights up while a file is over it and imports the first of two dropped files', async ({ reader }) => {
    const zone = reader.locator('#drop-zone');
    const first = fileFromText('first.json', conversation(2));
    const second = fileFromText('second.json', conversation(6));

    expect(await dragFiles(reader, '#drop-zone', ['dragover'], [first])).toEqual([true]);
    await expect(zone).toHaveClass('dragover');
    expect(await dragFiles(reader, '#drop-zone', ['dragleave'], [first])).toEqual([true]);
    await expect(zone).not.toHaveClass('dragover');

    expect(await dragFiles(reader, '#drop-zone', ['dragover', 'drop'], [first, second])).toEqual([true, true]);
    await waitForImport(reader);
    await expect(zone).not.toHaveClass('dragover');
    expect((await status(reader)).text).toBe(successMessage(2, 1));
    expect((await pageState(reader)).header).toBe('👁️ 预览: first.json');
  });

  test('a file dropped outside the zone is neither imported nor opened', async ({ reader }) => {
    const before = await pageState(reader);
    await reader.evaluate(() => {
      window.imported = [];
      const importFile = processFile;
      processFile = file => {
        window.imported.push(file.name);
        importFile(file);
      };
    });
    const file = fileFromText('elsewhere.json', conversation(2));
    for (const target of ['body', '.sidebar', '#preview-container', '#status-box', '#dl-md-btn']) {
      const cancelled = await dragFiles(reader, target, ['dragover', 'drop'], [file]);
      expect(cancelled, target).toEqual([true, true]);
    }
    expect(await reader.locator('#status-box').isVisible()).toBe(false);
    expect(await pageState(reader)).toEqual(before);
    expect(reader.url()).toMatch(/index\.html$/);
    // A file dropped on the zone after them is the only one imported.
    await dragFiles(reader, '#drop-zone', ['dragover', 'drop'], [fileFromText('zone.json', conversation(2))]);
    await waitForImport(reader);
    expect(await reader.evaluate(() => window.imported)).toEqual(['zone.json']);
  });
});

test.describe('text decoding', () => {
  const archive = JSON.stringify({ contents: [{ role: 'user', text: '你好 😀 ü' }] });
  const utf16be = text => {
    const bytes = Buffer.from(text, 'utf16le');
    for (let i = 0; i < bytes.length; i += 2) [bytes[i], bytes[i + 1]] = [bytes[i + 1], bytes[i]];
    return bytes;
  };
  const encodings = [
    ['UTF-8 without a byte-order mark', Buffer.from(archive, 'utf8'), true],
    ['UTF-8 with a byte-order mark', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(archive, 'utf8')]), true],
    ['UTF-16 little-endian with a byte-order mark', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(archive, 'utf16le')]), true],
    ['UTF-16 big-endian with a byte-order mark', Buffer.concat([Buffer.from([0xfe, 0xff]), utf16be(archive)]), true],
    ['UTF-16 little-endian without a byte-order mark', Buffer.from(archive, 'utf16le'), false],
  ];

  for (const [name, buffer, decodes] of encodings) {
    test(name, async ({ reader }) => {
      await chooseFile(reader, { name: 'encoded.json', mimeType: 'application/json', buffer });
      if (decodes) {
        expect(await status(reader)).toEqual({ text: successMessage(1, 0), className: 'status-success' });
        expect((await pageState(reader)).parsedData).toEqual([{ role: 'User', text: '你好 😀 ü', thought: '' }]);
      } else {
        expect(await status(reader)).toEqual({ text: PARSE_ERROR, className: 'status-error' });
      }
    });
  }

  test('malformed UTF-8 becomes U+FFFD, one per bad sequence', async ({ reader }) => {
    const buffer = Buffer.concat([
      Buffer.from('{"contents":[{"role":"user","text":"a'), Buffer.from([0xff, 0xfe]),
      Buffer.from('b'), Buffer.from([0xe4, 0xbd]), Buffer.from('"}]}'),
    ]);
    await chooseFile(reader, { name: 'bad.json', mimeType: 'application/json', buffer });
    expect((await status(reader)).text).toBe(successMessage(1, 0));
    expect((await pageState(reader)).parsedData[0].text).toBe('a\ufffd\ufffdb\ufffd');
  });
});

test.describe('status messages', () => {
  const outcomes = [
    ['an empty file', '', PARSE_ERROR, true],
    ['plain text', 'hello, not JSON', PARSE_ERROR, true],
    ['binary garbage', Buffer.from([0x00, 0x9f, 0x92, 0x96, 0xff, 0x01, 0x7b]), PARSE_ERROR, true],
    ['a null root', 'null', PARSE_ERROR, true],
    ['a turn text that is a number', '[{"role":"user","text":5}]', PARSE_ERROR, true],
    ['a JSON number', '42', NOTHING_FOUND, false],
    ['a JSON text', '"words"', NOTHING_FOUND, false],
    ['true', 'true', NOTHING_FOUND, false],
    ['an archive without turns', noTurns, NOTHING_FOUND, false],
  ];

  for (const [name, content, message, logged] of outcomes) {
    test(`${name} gives its message`, async ({ reader }) => {
      const buffer = Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8');
      await chooseFile(reader, { name: 'input.json', mimeType: 'application/json', buffer });
      expect(await status(reader)).toEqual({ text: message, className: 'status-error' });
      expect(await buttonsActive(reader)).toEqual([false, false]);
      expect(await pageState(reader)).toMatchObject({ header: '当前未加载文件', originalFileName: 'input.json' });
      expect(reader.consoleErrors.length > 0, 'console entry').toBe(logged);
    });
  }

  test('a file that cannot be read gives the read error and keeps the list', async ({ reader, tempDir }) => {
    await chooseFile(reader, fileFromText('good.json', conversation(2)));
    const before = await pageState(reader);

    // The file is chosen, then removed from disk before the page reads it.
    const file = path.join(tempDir, 'vanishing.json');
    fs.writeFileSync(file, conversation(4));
    await reader.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'test-picker';
      document.body.append(input);
    });
    await reader.locator('#test-picker').setInputFiles(file);
    fs.unlinkSync(file);
    await reader.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(document.getElementById('test-picker').files[0]);
      document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    });
    await waitForImport(reader);

    expect(await status(reader)).toEqual({ text: READ_ERROR, className: 'status-error' });
    expect(await buttonsActive(reader)).toEqual([false, false]);
    expect(await pageState(reader)).toEqual({ ...before, originalFileName: 'vanishing.json' });
    expect(reader.consoleErrors).toEqual([]);
  });

  test('an archive without turns after a good one keeps the old header and preview', async ({ reader }) => {
    await chooseFile(reader, fileFromText('good.json', threeTurns));
    const before = await pageState(reader);
    await chooseFile(reader, fileFromText('empty.json', noTurns));
    expect(await status(reader)).toEqual({ text: NOTHING_FOUND, className: 'status-error' });
    expect(await buttonsActive(reader)).toEqual([false, false]);
    const after = await pageState(reader);
    expect(after.header).toBe(before.header);
    expect(after.preview).toBe(before.preview);
    expect(after.parsedData).toEqual([]);
    expect(after.originalFileName).toBe('empty.json');
  });

  test('a parse error after a good import keeps the old list, header and preview', async ({ reader }) => {
    await chooseFile(reader, fileFromText('good.json', threeTurns));
    const before = await pageState(reader);
    await chooseFile(reader, fileFromText('broken.json', '{"contents": ['));
    expect(await status(reader)).toEqual({ text: PARSE_ERROR, className: 'status-error' });
    expect(await pageState(reader)).toEqual({ ...before, originalFileName: 'broken.json' });
  });
});

test.describe('export buttons before a successful import', () => {
  test('ignore the keyboard and the pointer', async ({ reader }) => {
    const dialogs = [];
    const downloads = [];
    reader.on('dialog', dialog => { dialogs.push(dialog.message()); dialog.dismiss(); });
    reader.on('download', download => downloads.push(download.suggestedFilename()));

    const tryButtons = async () => {
      const before = await status(reader);
      for (const id of ['#dl-html-btn', '#dl-md-btn']) {
        await reader.locator(id).focus();
        await reader.keyboard.press('Enter');
        await reader.keyboard.press('Space');
        const box = await reader.locator(id).boundingBox();
        await reader.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      }
      // The save step runs synchronously up to its dialog in a browser, so any reaction shows by now.
      expect(await status(reader)).toEqual(before);
    };

    await tryButtons();
    await chooseFile(reader, fileFromText('broken.json', 'not json'));
    await tryButtons();
    await chooseFile(reader, fileFromText('empty.json', noTurns));
    await tryButtons();
    expect(dialogs).toEqual([]);
    expect(downloads).toEqual([]);
  });
});

test.describe('hostile and heavy input', () => {
  test('markup in names and texts is shown as text, never run', async ({ reader }) => {
    const dialogs = [];
    reader.on('dialog', dialog => { dialogs.push(dialog.message()); dialog.dismiss(); });
    const name = '<img src=x onerror=alert(1)>.json';
    const archive = JSON.stringify([{ role: 'user', text: '<script>alert(2)</script><img src=y onerror=alert(3)> __CODE_BLOCK_0__' }]);
    await chooseFile(reader, fileFromText(name, archive));
    expect((await status(reader)).text).toBe(successMessage(1, 0));
    expect(await reader.locator('#preview-header').textContent()).toBe(`👁️ 预览: ${name}`);
    expect(await reader.locator('.md-content').textContent())
      .toBe('<script>alert(2)</script><img src=y onerror=alert(3)> __CODE_BLOCK_0__');
    expect(await reader.locator('main img, main script').count()).toBe(0);
    expect(dialogs).toEqual([]);
  });

  test('nesting 100 000 levels deep ends with the parse error', async ({ reader, tempDir }) => {
    const file = path.join(tempDir, 'deep.json');
    writeDeepArchive(file, 100000);
    await chooseFile(reader, file);
    expect(await status(reader)).toEqual({ text: PARSE_ERROR, className: 'status-error' });
  });
});

// Files held by an input of the test's own, so that the page can drop them on its zone itself,
// with its own clock between the drops. Every read the page starts is counted, so a test can
// wait until each has ended (an aborted read ends too) instead of guessing a time.
async function pageWithCountedReads(page) {
  await page.addInitScript(() => {
    window.reads = { started: 0, ended: 0, aborted: 0 };
    for (const method of ['readAsArrayBuffer', 'readAsText']) {
      const read = FileReader.prototype[method];
      FileReader.prototype[method] = function (...args) {
        reads.started++;
        this.addEventListener('loadend', () => reads.ended++);
        this.addEventListener('abort', () => reads.aborted++);
        return read.apply(this, args);
      };
    }
  });
  await page.goto(pageUrl);
}

async function dropOneAfterAnother(page, files, gapMs) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'test-files';
    document.body.append(input);
  });
  await page.locator('#test-files').setInputFiles(files);
  await page.evaluate(gapMs => {
    const drop = file => {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    };
    const [first, second] = document.getElementById('test-files').files;
    drop(first);
    setTimeout(() => drop(second), gapMs);
  }, gapMs);
  await expect.poll(() => page.evaluate(() => reads.started), { timeout: 10_000 }).toBe(2);
  await expect.poll(() => page.evaluate(() => reads.ended === reads.started), { timeout: 120_000 }).toBe(true);
  // Whatever a read's end changes is drawn by the next frame.
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// Both exports through the browser download, read back whole.
async function exportBoth(page, dir) {
  page.on('dialog', dialog => dialog.accept());
  const saved = [];
  for (const button of ['#dl-md-btn', '#dl-html-btn']) {
    const download = page.waitForEvent('download');
    await page.locator(button).click();
    const file = await download;
    const target = path.join(dir, `saved-${file.suggestedFilename()}`);
    await file.saveAs(target);
    saved.push({ name: file.suggestedFilename(), text: fs.readFileSync(target, 'utf8') });
  }
  return saved;
}

const occurrences = (text, part) => text.split(part).length - 1;

test.describe('the last chosen archive wins', () => {
  const races = [
    ['a big archive overtaken by a small one', ['big.json', 'small.json']],
    ['a small archive followed by a big one', ['small.json', 'big.json']],
  ];
  for (const [name, order] of races) {
    test(name, async ({ reader, tempDir }) => {
      test.setTimeout(600_000);
      const big = path.join(tempDir, 'big.json');
      const small = path.join(tempDir, 'small.json');
      const archives = {
        'big.json': { ...writeLargeArchive(big, 50 * 1024 * 1024), path: big, marker: 'The model weighs' },
        'small.json': { turns: 4, thoughts: 1, path: small, marker: 'Question 0' },
      };
      fs.writeFileSync(small, conversation(4));
      const [first, last] = order.map(file => archives[file]);
      const lastName = order[1];

      await pageWithCountedReads(reader);
      await dropOneAfterAnother(reader, [first.path, last.path], 30);

      expect(await status(reader)).toEqual({ text: successMessage(last.turns, last.thoughts), className: 'status-success' });
      expect(await buttonsActive(reader)).toEqual([true, true]);
      expect(await reader.evaluate(() => [originalFileName, parsedData.length])).toEqual([lastName, last.turns]);
      await expect(reader.locator('#preview-header')).toHaveText(`👁️ 预览: ${lastName}`);
      await expect(reader.locator('.message-row').first()).toContainText(last.marker);

      const [markdown, offline] = await exportBoth(reader, tempDir);
      expect([markdown.name, offline.name]).toEqual([`${lastName}_restored.md`, `${lastName}_offline.html`]);
      expect(markdown.text.startsWith(`# Chat History: ${lastName}\n\n`)).toBe(true);
      expect(occurrences(markdown.text, '\n---\n')).toBe(last.turns);
      expect(offline.text).toContain(`<title>Offline Chat - ${lastName}</title>`);
      expect(occurrences(offline.text, '<div class="message-row')).toBe(last.turns);
      for (const text of [markdown.text, offline.text]) {
        expect(text).toContain(last.marker);
        expect(text).not.toContain(first.marker);
      }
    });
  }

  test('a later archive that fails to parse is not undone by the earlier one\'s success', async ({ reader, tempDir }) => {
    test.setTimeout(300_000);
    const big = path.join(tempDir, 'big.json');
    writeLargeArchive(big, 50 * 1024 * 1024);
    const broken = path.join(tempDir, 'broken.json');
    fs.writeFileSync(broken, '{"contents": [');

    await pageWithCountedReads(reader);
    await dropOneAfterAnother(reader, [big, broken], 30);

    expect(await status(reader)).toEqual({ text: PARSE_ERROR, className: 'status-error' });
    expect(await buttonsActive(reader)).toEqual([false, false]);
    expect(await reader.evaluate(() => originalFileName)).toBe('broken.json');
    // Only an overtaken read that could not be stopped in time may have shown its archive.
    if (await reader.evaluate(() => reads.aborted) === 1) {
      expect(await pageState(reader)).toMatchObject({ header: '当前未加载文件', parsedData: null });
    }
  });
});

test.describe('where a conversation starts', () => {
  const scrollTop = page => page.locator('#preview-container').evaluate(preview => preview.scrollTop);
  const scrollTo = (page, top) => page.locator('#preview-container').evaluate((preview, top) => {
    preview.scrollTo({ top, behavior: 'instant' });
    return preview.scrollTop;
  }, top);

  test('a successful import shows the first message at the top; a failed one leaves the view alone', async ({ reader, tempDir }) => {
    const long = path.join(tempDir, 'long.json');
    fs.writeFileSync(long, conversation(400));
    await chooseFile(reader, long);
    await expect(reader.locator('.message-row').first()).toContainText('Question 0');

    // The same archive again, from its end, and then another one, from its middle.
    for (const file of [long, fileFromText('other.json', conversation(300))]) {
      expect(await scrollTo(reader, 1e9)).toBeGreaterThan(0);
      await chooseFile(reader, file);
      await reader.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0))));
      expect(await scrollTop(reader)).toBe(0);
      // Once the rows have faded in, where they slide from a little below.
      const gap = await reader.evaluate(async () => {
        await Promise.all(document.getAnimations().map(animation => animation.finished));
        const preview = document.getElementById('preview-container');
        return preview.querySelector('.message-row').getBoundingClientRect().top - preview.getBoundingClientRect().top;
      });
      expect(gap).toBe(30);
    }

    await expect(reader.locator('#preview-header')).toHaveText('👁️ 预览: other.json');
    await scrollTo(reader, 5000);
    // The rows built at the new place settle in the frames after the jump.
    await reader.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
    const top = await scrollTop(reader);
    const before = await pageState(reader);
    for (const file of [fileFromText('broken.json', '{'), fileFromText('none.json', noTurns)]) {
      await chooseFile(reader, file);
      expect(await scrollTop(reader)).toBe(top);
      expect((await pageState(reader)).preview).toBe(before.preview);
    }
  });
});
