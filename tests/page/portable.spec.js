// The portable edition, quillmark-reader.html from scripts/build-web beside the built page's
// folder: the built page with
// its two images inlined, kept and opened as one file by people without the native host.
// Opened from a file:// address with nothing beside it, it must reach for nothing outside
// itself and save exactly what the page saves when it is served as usual.
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { pathToFileURL } = require('url');
const { test, expect, chooseFile, builtPageDir } = require('./helpers');
const { writeArchive } = require('../../bench/generate-archive');

const root = path.join(__dirname, '..', '..');
const sourceDir = builtPageDir;
const buildScript = path.join(root, 'scripts', 'build-web');
const portablePath = path.join(builtPageDir, '..', 'quillmark-reader.html');
const goldenDir = path.join(__dirname, '..', 'fixtures', 'golden');
const images = [
  { name: 'qrcode.jpg', type: 'image/jpeg', width: 430, height: 430 },
  { name: 'donate.png', type: 'image/png', width: 455, height: 461 },
];

function readPortable() {
  if (!fs.existsSync(portablePath)) throw new Error(`${portablePath} is missing: build it with make web`);
  return fs.readFileSync(portablePath, 'latin1');
}

function dataAddress({ name, type }) {
  return `src="data:${type};base64,${fs.readFileSync(path.join(sourceDir, name)).toString('base64')}"`;
}

// Serves the built page's folder over HTTP on the loopback address, as a web server would serve the page.
async function serveSource() {
  const types = { '.html': 'text/html; charset=utf-8', '.jpg': 'image/jpeg', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(sourceDir, name);
    if (!types[path.extname(name)] || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] }).end(fs.readFileSync(file));
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() };
}

// Imports `archive` through the page's file chooser, opens the first thinking box (an
// opened box is saved open) and saves both exports through the browser's download, as a
// user of the portable file does.
async function importAndExport(page, archive, dir) {
  await chooseFile(page, archive);
  await expect(page.locator('#status-box')).toHaveClass('status-success');
  await page.locator('details.thought-box summary').first().click();
  const saved = {};
  for (const [key, button] of [['markdown', '#dl-md-btn'], ['offline', '#dl-html-btn']]) {
    const download = page.waitForEvent('download');
    await page.locator(button).click();
    const target = path.join(dir, `${key}-${fs.readdirSync(dir).length}`);
    await (await download).saveAs(target);
    saved[key] = fs.readFileSync(target);
  }
  return saved;
}

test.describe('the build script', () => {
  test('writes the page with exactly its two image addresses inlined and nothing else changed', () => {
    let portable = readPortable();
    for (const image of images) {
      expect(portable.split(dataAddress(image)).length - 1, image.name).toBe(1);
      portable = portable.replace(dataAddress(image), `src="${image.name}"`);
    }
    expect(Buffer.from(portable, 'latin1').equals(fs.readFileSync(path.join(sourceDir, 'index.html'))),
      'the portable file with its images put back is the built page').toBe(true);
  });

  const page = () => fs.readFileSync(path.join(sourceDir, 'index.html'), 'utf8');
  const failures = [
    ['an image address missing', () => page().replace('src="donate.png"', 'src="donation.png"'),
      'the image address src="donate.png" appears 0 times'],
    ['an image address doubled', () => page().replace('<img class="qr-code"', '<img src="qrcode.jpg"><img class="qr-code"'),
      'the image address src="qrcode.jpg" appears 2 times'],
  ];
  for (const [name, edit, message] of failures) {
    test(`fails naming the address, and writes nothing, for ${name}`, ({ tempDir }) => {
      for (const image of images) fs.copyFileSync(path.join(sourceDir, image.name), path.join(tempDir, image.name));
      fs.writeFileSync(path.join(tempDir, 'index.html'), edit());
      const output = path.join(tempDir, 'out', 'quillmark-reader.html');
      const run = childProcess.spawnSync(buildScript, [path.join(tempDir, 'index.html'), output], { encoding: 'utf8' });
      expect(run.status).toBe(1);
      expect(run.stderr).toContain(message);
      expect(fs.existsSync(output)).toBe(false);
    });
  }
});

test.describe('opened from a file:// address with nothing beside it', () => {
  // The file alone in an empty folder, so a relative image address would find nothing;
  // every request the browser makes for the page is recorded.
  const portableTest = test.extend({
    portable: async ({ page, tempDir }, use) => {
      const file = path.join(tempDir, 'quillmark-reader.html');
      fs.writeFileSync(file, readPortable(), 'latin1');
      const errors = [];
      page.requests = [];
      page.context().on('request', request => page.requests.push(request.url()));
      page.on('pageerror', error => errors.push(error.message));
      page.on('dialog', dialog => dialog.accept());
      page.address = pathToFileURL(file).href;
      await page.goto(page.address);
      await use(page);
      expect(errors, 'uncaught errors in the page').toEqual([]);
    },
  });

  portableTest('draws both images and reaches for nothing outside itself', async ({ portable }) => {
    const drawn = await portable.evaluate(() => Promise.all([...document.images].map(async image => {
      await image.decode();
      return [image.alt, image.naturalWidth, image.naturalHeight];
    })));
    expect(drawn).toEqual([['微信赞赏码', 455, 461], ['公众号二维码', 430, 430]]);
    await portable.locator('.donate-wrapper .matrix-btn').hover();
    await expect(portable.locator('.donate-qr-popup img')).toBeVisible();
    expect(portable.requests).toEqual([portable.address]);
  });

  portableTest('imports archives and saves the same bytes as the page served over HTTP', async ({ portable, browser, tempDir }) => {
    const longArchive = path.join(tempDir, 'long.json');
    writeArchive(1, longArchive, 20261215);
    const goldenArchive = path.join(goldenDir, 'archive.json');

    const server = await serveSource();
    const served = await browser.newPage();
    served.on('dialog', dialog => dialog.accept());
    try {
      await served.goto(server.url);
      for (const archive of [goldenArchive, longArchive]) {
        const name = path.basename(archive);
        const fromPortable = await importAndExport(portable, archive, tempDir);
        const fromServed = await importAndExport(served, archive, tempDir);
        expect(fromPortable.markdown.equals(fromServed.markdown), `${name}: Markdown`).toBe(true);
        expect(fromPortable.offline.equals(fromServed.offline), `${name}: offline page`).toBe(true);
        if (archive !== goldenArchive) continue;
        for (const [key, goldenName] of [['markdown', 'archive.json_restored.md'], ['offline', 'archive.json_offline.html']]) {
          expect(fromPortable[key].equals(fs.readFileSync(path.join(goldenDir, goldenName))), `${goldenName} is the golden file`).toBe(true);
        }
      }
    } finally {
      await served.close();
      server.close();
    }
    expect(portable.requests.filter(url => !url.startsWith('blob:'))).toEqual([portable.address]);
  });
});
