// The static page: its fixed texts, its one style sheet, and the styles a user sees.
const fs = require('fs');
const path = require('path');
const { test, expect, fileFromText, chooseFile } = require('./helpers');

const archive = JSON.stringify({
  contents: [
    { role: 'user', parts: [{ text: 'Question' }] },
    { role: 'model', parts: [{ text: 'hidden plan', thought: true }, { text: 'Answer' }] },
  ],
});

const computed = (page, selector, properties, pseudo = null) => page.locator(selector).first().evaluate(
  (element, { properties, pseudo }) => {
    const style = getComputedStyle(element, pseudo);
    return Object.fromEntries(properties.map(name => [name, style.getPropertyValue(name)]));
  },
  { properties, pseudo },
);

// How many pixels of two same-sized PNG images differ in some channel by more than `tolerance`.
function pixelsApart(page, first, second, tolerance) {
  return page.evaluate(async ({ images, tolerance }) => {
    const pixels = await Promise.all(images.map(async base64 => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    }));
    if (pixels[0].length !== pixels[1].length) return Infinity;
    let changed = 0;
    for (let i = 0; i < pixels[0].length; i += 4) {
      for (let channel = 0; channel < 4; channel++) {
        if (Math.abs(pixels[0][i + channel] - pixels[1][i + channel]) > tolerance) {
          changed++;
          break;
        }
      }
    }
    return changed;
  }, { images: [first.toString('base64'), second.toString('base64')], tolerance });
}

test.describe('page layout', () => {
  test('shows every fixed text', async ({ reader }) => {
    await expect(reader).toHaveTitle('Quillmark 离线阅读器 - by Veskar');
    expect(await reader.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    const texts = await reader.evaluate(() => {
      const text = selector => document.querySelector(selector).textContent.trim();
      return {
        heading: text('.app-header h1'),
        tagline: text('.app-header p'),
        upload: document.querySelector('.upload-text').innerText,
        htmlButton: text('#dl-html-btn'),
        mdButton: text('#dl-md-btn'),
        links: [...document.querySelectorAll('.matrix-btn')].map(link => link.textContent),
        popup: text('.donate-qr-popup p'),
        alts: [...document.querySelectorAll('img')].map(image => image.alt),
        footer: [...document.querySelectorAll('.brand-footer p')].map(paragraph => paragraph.textContent),
        header: text('#preview-header'),
        empty: text('.empty-state p'),
        status: document.getElementById('status-box').textContent,
      };
    });
    expect(texts).toEqual({
      heading: '✨ Quillmark 导出器',
      tagline: '完美解析 Gemini 对话与思考折叠框',
      upload: '拖拽 JSON 存档至此\n或点击选择文件',
      htmlButton: '导出精美离线网页',
      mdButton: '导出纯文本 Markdown',
      links: ['🚀查看更多效率工具', '☕赞赏Veskar'],
      popup: '感谢Veskar的熬夜长肝 ☕',
      alts: ['微信赞赏码', '公众号二维码'],
      footer: ['Made with ❤️ by Veskar', '扫码关注，获取更新与极客神器'],
      header: '当前未加载文件',
      empty: '在左侧导入文件以预览对话内容',
      status: '',
    });
  });

  test('has one style element, first in the document, and the script last in the body', async ({ reader }) => {
    const shape = await reader.evaluate(() => {
      const style = document.querySelector('style');
      return {
        styles: document.querySelectorAll('style').length,
        styleInHead: style.parentElement === document.head,
        startsAndEnds: [style.textContent.slice(0, 1), style.textContent.slice(-5)],
        lastInBody: document.body.lastElementChild.tagName,
        fileInput: [document.getElementById('file-input').type, document.getElementById('file-input').multiple],
      };
    });
    expect(shape).toEqual({
      styles: 1,
      styleInHead: true,
      startsAndEnds: ['\n', '\n    '],
      lastInBody: 'SCRIPT',
      fileInput: ['file', false],
    });
  });

  test('links go to the maker\'s site in a new window, and the donation link goes nowhere', async ({ reader }) => {
    const links = await reader.evaluate(() => [...document.querySelectorAll('a')]
      .map(link => [link.textContent, link.getAttribute('href'), link.target]));
    expect(links).toEqual([
      ['🚀查看更多效率工具', 'https://veskar.example/', '_blank'],
      ['☕赞赏Veskar', 'javascript:void(0);', ''],
      ['Veskar', 'https://veskar.example/about', '_blank'],
    ]);
    const url = reader.url();
    const popups = [];
    reader.on('popup', popup => popups.push(popup));
    await reader.getByText('赞赏Veskar').click();
    expect(reader.url()).toBe(url);
    expect(popups).toEqual([]);
  });

  test('the donation pop-up shows while the pointer is over the donation block', async ({ reader }) => {
    await expect(reader.locator('.donate-qr-popup')).toBeHidden();
    await reader.locator('.donate-wrapper .matrix-btn').hover();
    await expect(reader.locator('.donate-qr-popup')).toBeVisible();
    await reader.locator('#preview-header').hover();
    await expect(reader.locator('.donate-qr-popup')).toBeHidden();
  });

  test('the images load at their sizes', async ({ reader }) => {
    await reader.waitForLoadState('load');
    const sizes = await reader.evaluate(() => [...document.images]
      .map(image => [image.getAttribute('src'), image.naturalWidth, image.naturalHeight]));
    expect(sizes).toEqual([['donate.png', 455, 461], ['qrcode.jpg', 430, 430]]);
  });

  test('uses the dark theme and the fixed sidebar', async ({ reader }) => {
    expect(await computed(reader, 'body', ['background-color', 'color', 'overflow'])).toEqual({
      'background-color': 'rgb(13, 13, 18)', color: 'rgb(243, 244, 246)', overflow: 'hidden',
    });
    expect(await computed(reader, '.sidebar', ['width', 'background-color', 'flex-shrink', 'overflow-y'])).toEqual({
      width: '320px', 'background-color': 'rgb(26, 26, 36)', 'flex-shrink': '0', 'overflow-y': 'auto',
    });
    expect(await computed(reader, '#preview-container', ['overflow-y', 'scroll-behavior'])).toEqual({
      'overflow-y': 'auto', 'scroll-behavior': 'smooth',
    });
    expect(await computed(reader, '#status-box', ['display'])).toEqual({ display: 'none' });
    expect(await computed(reader, '#file-input', ['display'])).toEqual({ display: 'none' });
    for (const id of ['#dl-html-btn', '#dl-md-btn']) {
      expect(await computed(reader, id, ['opacity', 'pointer-events'])).toEqual({ opacity: '0.5', 'pointer-events': 'none' });
    }
  });

  test('styles the status box, the buttons and the rows after an import', async ({ reader }) => {
    await chooseFile(reader, fileFromText('chat.json', archive));
    expect(await computed(reader, '#status-box', ['display', 'border-left-color', 'border-left-width'])).toEqual({
      display: 'block', 'border-left-color': 'rgb(16, 185, 129)', 'border-left-width': '3px',
    });
    await expect(reader.locator('#dl-html-btn')).toHaveCSS('opacity', '1');
    expect(await computed(reader, '#dl-md-btn', ['pointer-events', 'background-color'])).toEqual({
      'pointer-events': 'auto', 'background-color': 'rgb(55, 65, 81)',
    });
    expect(await computed(reader, '.user-msg .avatar', ['background-color'])).toEqual({ 'background-color': 'rgb(30, 58, 138)' });
    expect(await computed(reader, '.message-row', ['max-width', 'animation-name'])).toEqual({ 'max-width': '800px', 'animation-name': 'fadeIn' });
    expect(await computed(reader, '.thought-content', ['font-size', 'color'])).toEqual({ 'font-size': '14px', color: 'rgb(161, 161, 170)' });
    expect(await computed(reader, '.message-body > .md-content', ['font-size', 'color'])).toEqual({ 'font-size': '15px', color: 'rgb(243, 244, 246)' });
    expect(await computed(reader, 'details.thought-box summary', ['content'], '::before')).toEqual({ content: '"✨ Thinking Process"' });

    await chooseFile(reader, fileFromText('broken.json', '{'));
    expect(await computed(reader, '#status-box', ['border-left-color'])).toEqual({ 'border-left-color': 'rgb(239, 68, 68)' });
  });

  test('thinking boxes start closed and open and close on their label', async ({ reader }) => {
    await chooseFile(reader, fileFromText('chat.json', archive));
    const box = reader.locator('details.thought-box');
    await expect(box).not.toHaveAttribute('open');
    await expect(reader.getByText('hidden plan')).toBeHidden();
    await box.locator('summary').click();
    await expect(box).toHaveAttribute('open', '');
    await expect(reader.getByText('hidden plan')).toBeVisible();
    await box.locator('summary').click();
    await expect(box).not.toHaveAttribute('open');
  });

  // The preview's speed-up rules (a constructed sheet) must change how fast rows are laid
  // out, never where they go or how they look: the same screen with and without them.
  test('the preview looks the same without its rendering rules', async ({ reader }, testInfo) => {
    const look = async () => {
      await reader.evaluate(() => Promise.all(document.getAnimations().map(animation => animation.finished)));
      const rows = await reader.evaluate(() => [...document.querySelectorAll('.message-row')].map(row => {
        const box = row.getBoundingClientRect();
        const onScreen = box.top < window.innerHeight;
        // Rows off screen are not laid out inside, so only their column is compared.
        return onScreen ? [box.left, box.width, box.top, box.height] : [box.left, box.width];
      }));
      // Without its scroll bar, whose thumb shows the guessed height of the rows off screen.
      const clip = await reader.evaluate(() => {
        const preview = document.getElementById('preview-container');
        const box = preview.getBoundingClientRect();
        return { x: box.left, y: box.top, width: preview.clientWidth, height: preview.clientHeight };
      });
      return { rows, screen: await reader.screenshot({ clip }) };
    };
    const compare = async (name, withRules, withoutRules) => {
      expect(withRules.rows, name).toEqual(withoutRules.rows);
      // Rows in their own paint layer may round an edge's colour one step the other way.
      const changed = await pixelsApart(reader, withRules.screen, withoutRules.screen, 2);
      if (changed !== 0) {
        fs.writeFileSync(testInfo.outputPath(`${name}-with-rules.png`), withRules.screen);
        fs.writeFileSync(testInfo.outputPath(`${name}-without-rules.png`), withoutRules.screen);
      }
      expect(changed, `${name}: pixels that differ by more than rounding`).toBe(0);
    };
    expect(await reader.evaluate(() => document.adoptedStyleSheets.includes(previewRenderingSheet))).toBe(true);
    // Only those rules go: the other constructed sheets draw parts of the page (the reading
    // mode's switch among them).
    const setRules = on => reader.evaluate(on => {
      if (!on) window.savedRules = document.adoptedStyleSheets;
      document.adoptedStyleSheets = on ? window.savedRules : window.savedRules.filter(sheet => sheet !== previewRenderingSheet);
    }, on);

    const emptyWith = await look();
    await setRules(false);
    await compare('empty', emptyWith, await look());
    await setRules(true);

    await chooseFile(reader, path.join(__dirname, '..', 'fixtures', 'golden', 'archive.json'));
    await reader.locator('details.thought-box summary').first().click();
    const rowsWith = await look();
    await setRules(false);
    await compare('rows', rowsWith, await look());
  });
});
