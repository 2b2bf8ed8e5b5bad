// Properties of the page's parsers and of its import, checked on generated inputs: fast-check
// makes the inputs here, the page's own functions run on them in Chromium, and the results are
// judged here against small models of the rules that share no code with the page.
//
// Every property runs a bounded number of cases from a fixed seed, so a run is repeatable; a
// failure prints the seed, the replay path and the shrunk input. QUILLMARK_PROPERTY_SEED=<n>
// replays another seed.
//
// Strings cross into and out of the page as JSON text: a lone surrogate survives JSON's
// escapes, but not every transport between the test and the browser.
const fc = require('fast-check');
const {
  test, expect, pageUrl, PARSE_ERROR, NOTHING_FOUND, READ_ERROR, chooseFile, status,
} = require('./helpers');

const SEED = Number(process.env.QUILLMARK_PROPERTY_SEED || 20250611);

function check(property, numRuns) {
  return fc.assert(property, { seed: SEED, numRuns });
}

// ---- Generators ----

const loneSurrogate = fc.integer({ min: 0xd800, max: 0xdfff }).map(code => String.fromCharCode(code));

// Texts made mostly of what the rules react to, so that markers meet, cross and run unclosed.
const markdownPiece = fc.oneof(
  { weight: 6, arbitrary: fc.constantFrom('`', '``', '```', '````', '*', '**', '***', '\n', '\r', '\r\n', '\n\n') },
  { weight: 2, arbitrary: fc.constantFrom('&', '<', '>', '&amp;', '<br>', '<block 0>', '"', '$1', '$&') },
  { weight: 2, arbitrary: fc.constantFrom('__CODE_BLOCK_0__', '__CODE_BLOCK_1__', '__CODE_BLOCK_00__', '__CODE_BLOCK_', '__', '0') },
  { weight: 4, arbitrary: fc.constantFrom('a', 'b', ' ', 'js', '\t', '\u0000', '\u2028', '😀', '中') },
  { weight: 1, arbitrary: loneSurrogate },
);
const markdownText = fc.string({ unit: markdownPiece, maxLength: 40 });
const unicodeText = fc.oneof(
  fc.string({ unit: 'binary', maxLength: 60 }),
  fc.string({ unit: 'grapheme', maxLength: 30 }),
  fc.string({ unit: fc.oneof(fc.string({ unit: 'binary', maxLength: 1 }), loneSurrogate), maxLength: 40 }),
);

// White space inside and outside the trimmed set, around a little text.
const edgeText = fc.string({
  unit: fc.oneof(
    fc.constantFrom(' ', '\t', '\n', '\r', '\u000b', '\u000c', '\u00a0', '\u1680', '\u2000', '\u200a', '\u2028',
      '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'),
    fc.constantFrom('\u0085', '\u180e', '\u200b', '\u0000', 'x', 'same', '0'),
    loneSurrogate,
  ),
  maxLength: 8,
});

const roleValue = fc.oneof(
  { weight: 6, arbitrary: fc.constantFrom('user', 'model', 'USER', 'Model', 'mOdEl') },
  { weight: 2, arbitrary: fc.constantFrom('system', 'assistant', ' user', 'user ', 'uſer', 'ﬁ', '') },
  { weight: 1, arbitrary: fc.constantFrom(null, 5, true, false, 0) },
);
const scalar = fc.oneof(
  { weight: 4, arbitrary: edgeText },
  { weight: 2, arbitrary: fc.constantFrom(null, true, false, 0, 1, 5, -2.5, 1e21, 1e-7, 0.000001) },
  { weight: 1, arbitrary: fc.double({ noNaN: true, noDefaultInfinity: true }) },
);
const memberName = fc.oneof(
  fc.constantFrom('prompts', 'history', 'contents', 'role', 'parts', 'text', 'thought', 'thoughts', 'source', 'client'),
  fc.constantFrom('0', '1', '2', '10', '01', '-1', '4294967295', 'x', '__proto__', 'constructor'),
);

// JSON values shaped like archives: turns with the members the walk looks at, parts of every
// kind (a null one now and then), and containers that hide turns in odd places.
const { archiveValue } = fc.letrec(tie => ({
  archiveValue: fc.oneof({ depthSize: 'small', maxDepth: 5 },
    { weight: 3, arbitrary: scalar },
    { weight: 3, arbitrary: tie('turn') },
    { weight: 2, arbitrary: fc.array(tie('archiveValue'), { maxLength: 4 }) },
    { weight: 2, arbitrary: fc.dictionary(memberName, tie('archiveValue'), { maxKeys: 4 }) }),
  turn: fc.record({
    role: roleValue,
    parts: fc.oneof(
      { weight: 4, arbitrary: fc.array(tie('part'), { maxLength: 4 }) },
      { weight: 1, arbitrary: tie('archiveValue') },
    ),
    text: fc.oneof({ weight: 4, arbitrary: edgeText }, { weight: 1, arbitrary: tie('archiveValue') }),
    thought: fc.oneof(edgeText, scalar),
    thoughts: fc.oneof(edgeText, scalar),
    source: tie('archiveValue'),
    client: tie('archiveValue'),
    inner: tie('archiveValue'),
  }, { requiredKeys: ['role'] }),
  part: fc.oneof(
    { weight: 4, arbitrary: edgeText },
    { weight: 6, arbitrary: fc.record({ text: fc.oneof(edgeText, scalar), thought: fc.oneof(fc.constant(true), edgeText, scalar) }, { requiredKeys: [] }) },
    { weight: 2, arbitrary: scalar },
    { weight: 1, arbitrary: tie('archiveValue') },
  ),
}));

// ---- Message markup ----

// The markup the renderer may write, longest first, so that a block's close is not read as
// the close of inline code.
const MARKUP_TAGS = [
  ['</code></pre>', 'block-close'],
  ['<code class="inline-code">', 'inline'],
  ['<pre><code>', 'block-open'],
  ['</strong>', 'bold'],
  ['<strong>', 'bold'],
  ['</code>', 'inline'],
  ['<br>', 'break'],
];
const ENTITIES = [['&amp;', '&'], ['&lt;', '<'], ['&gt;', '>']];

// Reads markup back against the text it was made from: each character shown must be the next
// one of the text, and each tag must stand where the text holds the marker that the tag
// replaces. Returns the positions of the text that tags took up, each with its rule.
function readBack(markup, text) {
  const consumed = [];
  let at = 0;
  let inBlock = false;
  let position = 0;
  const fail = problem => {
    throw new Error(`${problem} (markup offset ${position}, text offset ${at})`);
  };
  const take = (marker, rule) => {
    if (!text.startsWith(marker, at)) fail(`a tag stands where the text has no ${JSON.stringify(marker)}`);
    for (let i = 0; i < marker.length; i++) consumed.push([at++, rule]);
  };
  const takeLineFeeds = () => {
    while (text[at] === '\n') consumed.push([at++, 'block']);
  };

  while (position < markup.length) {
    const tag = MARKUP_TAGS.find(([written]) => markup.startsWith(written, position));
    if (tag) {
      const [written, kind] = tag;
      if (inBlock !== (kind === 'block-close')) fail(`${written} ${inBlock ? 'inside' : 'outside'} a block`);
      if (kind === 'block-open') {
        take('```', 'block');
        takeLineFeeds();
        inBlock = true;
      } else if (kind === 'block-close') {
        takeLineFeeds();
        take('```', 'block');
        inBlock = false;
      } else if (kind === 'inline') {
        take('`', 'inline');
      } else if (kind === 'bold') {
        take('**', 'bold');
      } else {
        if (text[at] !== '\n') fail('a break where the text has no line feed');
        at++;
      }
      position += written.length;
      continue;
    }
    const entity = ENTITIES.find(([written]) => markup.startsWith(written, position));
    const shown = entity ? entity[1] : markup[position];
    if (!entity && '<>&'.includes(shown)) fail(`a raw ${JSON.stringify(shown)}`);
    if (!entity && shown === '\n' && !inBlock) fail('a line feed outside a block left unconverted');
    if (text[at] !== shown) fail(`shows ${JSON.stringify(shown)} where the text has ${JSON.stringify(text[at])}`);
    at++;
    position += entity ? entity[0].length : 1;
  }
  if (inBlock) fail('a block left open');
  if (at !== text.length) fail('the end of the text is missing');
  return consumed;
}

// What the rules consume, found by plain scanning instead of patterns: the fences of each
// block and the line feeds at its inner ends; then backtick pairs with something between;
// then "**" pairs around something without "*". A block counts as one character that is
// neither marker, as its placeholder does.
function modelConsumed(text) {
  const consumed = [];
  const mark = (from, to, rule) => {
    for (let i = from; i < to; i++) consumed.push([i, rule]);
  };
  const units = [];
  let from = 0;
  for (;;) {
    const open = text.indexOf('```', from);
    const close = open < 0 ? -1 : text.indexOf('```', open + 3);
    if (close < 0) break;
    for (let i = from; i < open; i++) units.push({ at: i, char: text[i] });
    units.push({ at: -1, char: 'block' });
    let start = open + 3;
    let end = close;
    while (start < end && text[start] === '\n') start++;
    while (end > start && text[end - 1] === '\n') end--;
    mark(open, start, 'block');
    mark(end, close + 3, 'block');
    from = close + 3;
  }
  for (let i = from; i < text.length; i++) units.push({ at: i, char: text[i] });

  const is = (index, char) => index < units.length && units[index].char === char;
  const next = (start, char) => {
    for (let index = start; index < units.length; index++) if (units[index].char === char) return index;
    return -1;
  };
  for (let u = 0; u < units.length; u++) {
    if (!is(u, '`')) continue;
    const close = next(u + 1, '`');
    if (close < 0) break;
    if (close > u + 1) {
      consumed.push([units[u].at, 'inline'], [units[close].at, 'inline']);
      u = close;
    }
  }
  for (let u = 0; u + 1 < units.length; u++) {
    if (!is(u, '*') || !is(u + 1, '*')) continue;
    const close = next(u + 2, '*');
    if (close < 0) break;
    if (close > u + 2 && is(close + 1, '*')) {
      for (const index of [u, u + 1, close, close + 1]) consumed.push([units[index].at, 'bold']);
      u = close + 1;
    }
  }
  return consumed.sort((a, b) => a[0] - b[0]);
}

function removeConsumed(text, consumed) {
  const gone = new Set(consumed.map(([index]) => index));
  return Array.from({ length: text.length }, (_, index) => (gone.has(index) ? '' : text[index])).join('');
}

// Elements as the browser's HTML parser builds them from the markup, crossed tags settled.
const ALLOWED_ELEMENTS = new Set(['code class=inline-code', 'code', 'strong', 'br', 'pre']);

async function renderInPage(page, text) {
  const reply = await page.evaluate(json => {
    let markup;
    try {
      markup = parseMiniMarkdown(JSON.parse(json));
    } catch (error) {
      return JSON.stringify({ thrown: String(error) });
    }
    const template = document.createElement('template');
    template.innerHTML = markup;
    const elements = [...template.content.querySelectorAll('*')]
      .map(element => [element.localName, ...[...element.attributes].map(a => `${a.name}=${a.value}`)].join(' '));
    return JSON.stringify({ markup, elements });
  }, JSON.stringify(text));
  return JSON.parse(reply);
}

test.describe('parseMiniMarkdown', () => {
  test('never throws, writes only its own elements, and shows the text minus the markers it consumes', async ({ reader }) => {
    test.setTimeout(300_000);
    await check(fc.asyncProperty(fc.oneof({ weight: 3, arbitrary: markdownText }, { weight: 1, arbitrary: unicodeText }), async text => {
      const result = await renderInPage(reader, text);
      expect(result.thrown).toBeUndefined();
      expect(typeof result.markup).toBe('string');
      expect(result.elements.filter(element => !ALLOWED_ELEMENTS.has(element))).toEqual([]);
      const consumed = readBack(result.markup, text);
      const expected = modelConsumed(text);
      expect(removeConsumed(text, consumed)).toBe(removeConsumed(text, expected));
      expect(consumed).toEqual(expected);
    }), 1000);
  });
});

// ---- Dialogue extraction ----

const TRIMMED_RANGES = [[0x09, 0x0d], [0x20, 0x20], [0xa0, 0xa0], [0x1680, 0x1680], [0x2000, 0x200a],
  [0x2028, 0x2029], [0x202f, 0x202f], [0x205f, 0x205f], [0x3000, 0x3000], [0xfeff, 0xfeff]];
const trimmable = code => TRIMMED_RANGES.some(([low, high]) => code >= low && code <= high);

function trimmed(text) {
  let start = 0;
  let end = text.length;
  while (start < end && trimmable(text.charCodeAt(start))) start++;
  while (end > start && trimmable(text.charCodeAt(end - 1))) end--;
  return text.substring(start, end);
}

const present = value => ![undefined, null, false, 0, ''].includes(value);
const isObject = value => value !== null && typeof value === 'object' && !Array.isArray(value);
// Without the u flag, /i folds ASCII letters only to ASCII letters: 'uſer' is no match.
const isTurn = value => isObject(value) && typeof value.role === 'string' && /^(?:user|model)$/i.test(value.role);

// Every object, array and nesting depth in a value, without recursion (values can be deep).
function* containers(root) {
  const stack = [[root, 1]];
  while (stack.length > 0) {
    const [value, depth] = stack.pop();
    if (value === null || typeof value !== 'object') continue;
    yield [value, depth];
    for (const member of Object.values(value)) stack.push([member, depth + 1]);
  }
}

// The reasons the rules give an import to fail, looked for anywhere in the document (the walk
// may not reach them all, so a reason found does not mean the call must fail). Any sane limit
// of the walk is far beyond a thousand levels.
function failureReasons(root) {
  const reasons = [];
  if (root === null) reasons.push('null root');
  for (const [value, depth] of containers(root)) {
    if (depth > 1000) reasons.push('deep nesting');
    if (!isTurn(value)) continue;
    if (Array.isArray(value.parts)) {
      if (value.parts.includes(null)) reasons.push('null part');
    } else if (present(value.text) && typeof value.text !== 'string') {
      reasons.push('turn text not text');
    }
  }
  return reasons;
}

const countTurns = root => [...containers(root)].filter(([value]) => isTurn(value)).length;

async function extractInPage(page, json) {
  const reply = await page.evaluate(json => {
    try {
      return JSON.stringify({ entries: extractDialogues(JSON.parse(json)) });
    } catch (error) {
      return JSON.stringify({ thrown: String(error) });
    }
  }, json);
  return JSON.parse(reply);
}

function expectDialogueEntries(entries) {
  for (const entry of entries) {
    expect(Object.keys(entry).sort()).toEqual(['role', 'text', 'thought']);
    expect(['User', 'Model']).toContain(entry.role);
    expect(typeof entry.text).toBe('string');
    expect(typeof entry.thought).toBe('string');
    expect(trimmed(entry.text)).toBe(entry.text);
    expect(trimmed(entry.thought)).toBe(entry.thought);
    expect(entry.text !== '' || entry.thought !== '').toBe(true);
  }
}

// Arrays and objects nested around one turn, written as text: too deep for JSON.stringify.
const deepArchive = fc.tuple(
  fc.oneof(fc.integer({ min: 1, max: 1000 }), fc.integer({ min: 1000, max: 30000 })),
  fc.array(fc.constantFrom('[', '{"x":', '{"contents":', '{"role":"system","y":'), { minLength: 1, maxLength: 3 }),
).map(([levels, openers]) => {
  const opened = Array.from({ length: levels }, (_, level) => openers[level % openers.length]);
  return {
    levels,
    json: opened.join('') + '{"role":"user","text":"deep"}' + opened.reverse().map(opener => (opener === '[' ? ']' : '}')).join(''),
  };
});

// Plain turns whose entries follow directly from the rules: part texts joined, thinking parts
// and the turn's own thought members joined, both trimmed.
const plainTurn = fc.record({
  role: fc.constantFrom('user', 'model', 'User', 'MODEL'),
  parts: fc.array(fc.oneof(edgeText, fc.record({ text: edgeText }), fc.record({ text: edgeText, thought: fc.constant(true) })), { maxLength: 4 }),
  thought: edgeText,
  thoughts: edgeText,
});

function plainEntries(turns) {
  const entries = [];
  for (const turn of turns) {
    const parts = turn.parts.map(part => (typeof part === 'string' ? { text: part } : part));
    const text = trimmed(parts.filter(part => part.thought !== true).map(part => part.text).join(''));
    const thought = trimmed(parts.filter(part => part.thought === true).map(part => part.text).join('') + turn.thought + turn.thoughts);
    if (text !== '' || thought !== '') entries.push({ role: turn.role.toLowerCase() === 'user' ? 'User' : 'Model', text, thought });
  }
  return entries;
}

test.describe('extractDialogues', () => {
  test('returns well-formed entries, or fails only on the inputs that end an import', async ({ reader }) => {
    test.setTimeout(300_000);
    await check(fc.asyncProperty(fc.oneof(archiveValue, fc.jsonValue({ maxDepth: 4 })), async value => {
      // Read back as the page reads it, so both sides see the same members.
      const json = JSON.stringify(value);
      const root = JSON.parse(json);
      const result = await extractInPage(reader, json);
      if (result.thrown !== undefined) {
        expect(failureReasons(root), `failed with ${result.thrown}`).not.toEqual([]);
        return;
      }
      expectDialogueEntries(result.entries);
      expect(result.entries.length).toBeLessThanOrEqual(countTurns(root));
    }), 1500);
  });

  test('a list of plain turns gives exactly their trimmed texts and thoughts', async ({ reader }) => {
    await check(fc.asyncProperty(fc.array(plainTurn, { maxLength: 5 }), fc.constantFrom('prompts', 'history', 'contents'), async (turns, steps) => {
      const result = await extractInPage(reader, JSON.stringify({ [steps]: turns }));
      expect(result).toEqual({ entries: plainEntries(turns) });
    }), 300);
  });

  test('deep nesting finds the turn or fails, and fails only far down', async ({ reader }) => {
    await check(fc.asyncProperty(deepArchive, async ({ levels, json }) => {
      const result = await extractInPage(reader, json);
      if (result.thrown !== undefined) {
        expect(levels, `failed with ${result.thrown}`).toBeGreaterThan(1000);
      } else {
        expect(result.entries).toEqual([{ role: 'User', text: 'deep', thought: '' }]);
      }
    }), 40);
  });
});

// ---- Import of arbitrary bytes ----

const SUCCESS = /^✅ 解析成功！共 (\d+) 条对话，修复 (\d+) 处深度思考。$/;

const utf16be = text => Buffer.from(text, 'utf16le').swap16();
const ENCODINGS = {
  'utf-8': text => Buffer.from(text, 'utf8'),
  'utf-8 with mark': text => Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(text, 'utf8')]),
  'utf-16le with mark': text => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]),
  'utf-16be with mark': text => Buffer.concat([Buffer.from([0xfe, 0xff]), utf16be(text)]),
  'utf-16le without mark': text => Buffer.from(text, 'utf16le'),
};

// Archive texts in every encoding, whole or damaged (cut short, a byte changed, bytes put in),
// and raw bytes.
const fileBytes = fc.oneof(
  fc.uint8Array({ maxLength: 80 }).map(bytes => Buffer.from(bytes)),
  fc.tuple(
    fc.oneof({ weight: 3, arbitrary: archiveValue.map(value => JSON.stringify(value)) }, { weight: 1, arbitrary: unicodeText }),
    fc.constantFrom(...Object.keys(ENCODINGS)),
    fc.oneof(
      { weight: 3, arbitrary: fc.constant(null) },
      { weight: 1, arbitrary: fc.record({ kind: fc.constantFrom('cut', 'change', 'insert'), at: fc.nat(), bytes: fc.uint8Array({ minLength: 1, maxLength: 4 }) }) },
    ),
  ).map(([text, encoding, damage]) => {
    const bytes = ENCODINGS[encoding](text);
    if (damage === null || bytes.length === 0) return bytes;
    const at = damage.at % bytes.length;
    if (damage.kind === 'cut') return bytes.subarray(0, at);
    if (damage.kind === 'change') return Buffer.concat([bytes.subarray(0, at), Buffer.from(damage.bytes.subarray(0, 1)), bytes.subarray(at + 1)]);
    return Buffer.concat([bytes.subarray(0, at), Buffer.from(damage.bytes), bytes.subarray(at)]);
  }),
);

// The text the page must read from the bytes: one byte-order mark picks the encoding and is
// dropped; anything else is UTF-8; bad sequences become U+FFFD.
function decodeLikeTheReader(bytes) {
  const decode = (label, from) => new TextDecoder(label, { ignoreBOM: true }).decode(bytes.subarray(from));
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return decode('utf-8', 3);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return decode('utf-16be', 2);
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return decode('utf-16le', 2);
  return decode('utf-8', 0);
}

test.describe('import', () => {
  test('any bytes end in one of the import outcomes, with no uncaught error', async ({ reader }) => {
    test.setTimeout(600_000);
    const errors = [];
    reader.on('pageerror', error => errors.push(error.message));
    await check(fc.asyncProperty(fileBytes, async bytes => {
      // A small file imports at once; a page left at "parsing" fails the case well before the test's own limit.
      await chooseFile(reader, { name: 'generated.json', mimeType: 'application/json', buffer: bytes }, 30_000);
      expect(errors).toEqual([]);
      const { text, className } = await status(reader);
      const buttons = await reader.locator('#dl-md-btn.active, #dl-html-btn.active').count();

      let root;
      let parses = true;
      try {
        root = JSON.parse(decodeLikeTheReader(bytes));
      } catch {
        parses = false;
      }
      if (!parses) {
        expect({ text, className }).toEqual({ text: PARSE_ERROR, className: 'status-error' });
      } else if (text === PARSE_ERROR) {
        expect(failureReasons(root), 'a parse error on a document the rules accept').not.toEqual([]);
      }

      const success = SUCCESS.exec(text);
      if (success) {
        const [entries, thoughts] = [Number(success[1]), Number(success[2])];
        expect(className).toBe('status-success');
        expect(entries).toBeGreaterThan(0);
        expect(thoughts).toBeLessThanOrEqual(entries);
        expect(buttons).toBe(2);
        expect(await reader.locator('#preview-header').textContent()).toBe('👁️ 预览: generated.json');
        await expect(reader.locator('#preview-container .message-row')).toHaveCount(entries);
      } else {
        expect([NOTHING_FOUND, PARSE_ERROR, READ_ERROR]).toContain(text);
        expect(className).toBe('status-error');
        expect(buttons).toBe(0);
      }
    }), 200);
  });
});

// What the import property found: Chromium's own reading of a file as text drops an incomplete
// UTF-16 code unit at the end, where the decoding must give U+FFFD. A number followed by U+FFFD
// is no JSON; the number alone is a document without turns.
test.describe('the end of a UTF-16 file', () => {
  const le = text => Buffer.from(text, 'utf16le');
  const cases = [
    ['big-endian, an odd byte at the end', [Buffer.from([0xfe, 0xff]), utf16be('42'), Buffer.from([0x00])], PARSE_ERROR],
    ['little-endian, an odd byte at the end', [Buffer.from([0xff, 0xfe]), le('42'), Buffer.from([0x0a])], PARSE_ERROR],
    ['little-endian, half a surrogate pair at the end', [Buffer.from([0xff, 0xfe]), le('42'), Buffer.from([0x3d, 0xd8])], PARSE_ERROR],
    ['little-endian, whole', [Buffer.from([0xff, 0xfe]), le('42')], NOTHING_FOUND],
  ];
  for (const [name, pieces, message] of cases) {
    test(name, async ({ reader }) => {
      await chooseFile(reader, { name: 'utf16.json', mimeType: 'application/json', buffer: Buffer.concat(pieces) });
      expect(await status(reader)).toEqual({ text: message, className: 'status-error' });
    });
  }

  test('a file too large to become one text gives the read error', async ({ reader }) => {
    // Stands in for a file past the engine's longest string, which is too slow to make here.
    await reader.addInitScript(() => {
      TextDecoder.prototype.decode = () => {
        throw new RangeError('Invalid string length');
      };
    });
    await reader.goto(pageUrl);
    await chooseFile(reader, { name: 'huge.json', mimeType: 'application/json', buffer: Buffer.from('[]') });
    expect(await status(reader)).toEqual({ text: READ_ERROR, className: 'status-error' });
    expect(reader.consoleErrors).toEqual([]);
  });
});
