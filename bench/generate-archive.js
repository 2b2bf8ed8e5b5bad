#!/usr/bin/env node
// Writes a realistic chat archive of about the asked size, the same bytes for
// the same size and seed, so that benchmark runs compare like with like.
//
//   node bench/generate-archive.js <megabytes> <output.json> [seed]
//   node bench/generate-archive.js --one-line <turns> <output.json>
//
// The second form writes turns of one short line each: the most rows for the fewest bytes,
// the hardest case for the preview.
'use strict';

const fs = require('fs');

function makeRandom(seed) {
  // mulberry32: small, fast and good enough to vary text deterministically.
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const englishWords = ('the model reads each archive turn and folds its thinking into a box while '
  + 'exports keep every byte exactly as the user saved it so large conversations stay fast '
  + 'function value array object parse render preview markdown offline page').split(' ');
const chineseWords = ('解析 对话 思考 导出 离线 网页 文件 模型 用户 代码 示例 结果 说明 步骤 性能 测试').split(' ');
const languages = ['js', 'python', 'cpp', 'rust', 'bash', ''];
const base64Alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function generator(random) {
  const pick = (list) => list[Math.floor(random() * list.length)];
  const between = (low, high) => low + Math.floor(random() * (high - low + 1));

  function sentence() {
    const words = [];
    const count = between(6, 18);
    const chinese = random() < 0.35;
    for (let i = 0; i < count; i += 1) words.push(chinese ? pick(chineseWords) : pick(englishWords));
    const text = words.join(chinese ? '' : ' ');
    return `${text}${chinese ? '。' : '.'}`;
  }

  function paragraph() {
    const sentences = [];
    for (let i = between(2, 6); i > 0; i -= 1) sentences.push(sentence());
    let text = sentences.join(' ');
    if (random() < 0.3) text = text.replace(/ (\w+) /, ' **$1** ');
    if (random() < 0.3) text = text.replace(/ (\w+) /, ' `$1` ');
    return text;
  }

  function codeBlock() {
    const lines = [];
    for (let i = between(3, 20); i > 0; i -= 1) {
      lines.push(`${'  '.repeat(between(0, 3))}const ${pick(englishWords)} = ${pick(englishWords)}(${between(0, 999)});`);
    }
    return `\`\`\`${pick(languages)}\n${lines.join('\n')}\n\`\`\``;
  }

  function markdown(blocks) {
    const pieces = [];
    for (let i = 0; i < blocks; i += 1) pieces.push(random() < 0.2 ? codeBlock() : paragraph());
    const newline = random() < 0.1 ? '\r\n' : '\n';
    return pieces.join(newline + newline);
  }

  function signature() {
    let text = '';
    for (let i = between(2000, 6000); i > 0; i -= 1) text += base64Alphabet[Math.floor(random() * 64)];
    return text;
  }

  function userChunk() {
    return { text: markdown(between(1, 3)), role: 'user', tokenCount: between(10, 400) };
  }

  // An answer split at a couple of places, as streamed answers are stored, with the
  // signature riding alone in a last part.
  function answerParts(answer) {
    const parts = [];
    let rest = answer;
    for (let pieces = between(1, 3); pieces > 1 && rest.length > 2; pieces -= 1) {
      const cut = Math.floor(rest.length / pieces);
      parts.push({ text: rest.slice(0, cut) });
      rest = rest.slice(cut);
    }
    parts.push({ text: rest });
    parts.push({ thoughtSignature: signature() });
    return parts;
  }

  function modelChunks() {
    const thinking = markdown(between(1, 4));
    const answer = markdown(between(2, 8));
    const form = random();
    if (form < 0.4) {
      // Thinking and answer in one turn: a thought part first, then the answer's parts.
      return [{
        role: 'model',
        parts: [{ text: thinking, thought: true }, ...answerParts(answer)],
        tokenCount: between(100, 4000),
      }];
    }
    if (form < 0.8) {
      // Thinking as a turn of its own, flagged on the chunk, followed by the answer turn.
      return [
        { text: thinking, role: 'model', thought: true, tokenCount: between(50, 2000) },
        { role: 'model', parts: answerParts(answer), finishReason: 'STOP', tokenCount: between(100, 4000) },
      ];
    }
    // Thinking carried by the turn itself, beside its answer.
    return [{
      role: 'model',
      text: answer,
      thoughts: thinking,
      finishReason: 'STOP',
      tokenCount: between(100, 4000),
    }];
  }

  return { userChunk, modelChunks, markdown };
}

function writeArchive(megabytes, outputPath, seed) {
  const random = makeRandom(seed);
  const { userChunk, modelChunks } = generator(random);
  const targetBytes = megabytes * 1024 * 1024;
  const head = '{\n  "runSettings": {"temperature": 1, "model": "models/chat-model", "topP": 0.95},\n'
    + '  "systemInstruction": {},\n  "chunkedPrompt": {\n    "chunks": [';
  const tail = '\n    ],\n    "pendingInputs": []\n  }\n}\n';
  const pieces = [head];
  let size = Buffer.byteLength(head) + Buffer.byteLength(tail);
  let first = true;
  while (size < targetBytes) {
    for (const chunk of [userChunk(), ...modelChunks()]) {
      const text = `${first ? '' : ','}\n      ${JSON.stringify(chunk)}`;
      first = false;
      pieces.push(text);
      size += Buffer.byteLength(text);
    }
  }
  pieces.push(tail);
  fs.writeFileSync(outputPath, pieces.join(''));
  return size;
}

// Alternating user and model turns of one line each, numbered so that every row differs.
function writeOneLineArchive(turns, outputPath) {
  const pieces = ['{"contents": ['];
  for (let i = 0; i < turns; i += 1) {
    const role = i % 2 === 0 ? 'user' : 'model';
    pieces.push(`${i === 0 ? '' : ','}\n{"role":"${role}","parts":[{"text":"Line ${i}."}]}`);
  }
  pieces.push('\n]}\n');
  const text = pieces.join('');
  fs.writeFileSync(outputPath, text);
  return Buffer.byteLength(text);
}

// A PNG of noise, stored without compression so that it is about `bytes` long: as costly
// to decode and to carry as a pasted photo of that size.
function noisePng(bytes, random) {
  const zlib = require('zlib');
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = buffer => {
    let c = 0xffffffff;
    for (const byte of buffer) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const side = Math.ceil(Math.sqrt(bytes / 3));
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(side * (side * 3 + 1));
  for (let i = 0; i < rows.length; i += 1) rows[i] = i % (side * 3 + 1) === 0 ? 0 : Math.floor(random() * 256);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows, { level: 0 })), chunk('IEND', Buffer.alloc(0))]);
}

// The workspace's export as people save it: `chunks` chunks of realistic text, with 30
// attachments among the prompts (cloud-drive files and videos) and one pasted 2 MB image.
function writeRichArchive(chunks, outputPath, seed) {
  const random = makeRandom(seed);
  const { userChunk, modelChunks } = generator(random);
  const kinds = ['driveDocument', 'driveImage', 'driveVideo', 'driveAudio', 'youtubeVideo'];
  const list = [];
  let attachments = 0;
  while (list.length < chunks) {
    if (attachments < 30 && list.length % Math.floor(chunks / 30) < 3) {
      list.push({ [kinds[attachments % kinds.length]]: { id: `file${attachments}_${Math.floor(random() * 1e9).toString(36)}` }, role: 'user' });
      attachments += 1;
    }
    if (!list.some(chunk => chunk.inlineImage) && list.length >= chunks / 2) {
      list.push({ inlineImage: { mimeType: 'image/png', data: noisePng(1.5 * 1024 * 1024, random).toString('base64') }, role: 'user' });
    }
    list.push(userChunk(), ...modelChunks());
  }
  const archive = { runSettings: { model: 'models/chat-model' }, systemInstruction: {}, chunkedPrompt: { chunks: list.slice(0, chunks), pendingInputs: [] } };
  const text = JSON.stringify(archive);
  fs.writeFileSync(outputPath, text);
  return Buffer.byteLength(text);
}

// Bad input: realistic turns around `oddities`, a list of chunks no real conversation
// holds, each put after the next few turns.
function writeOddArchive(oddities, outputPath, seed) {
  const random = makeRandom(seed);
  const { userChunk, modelChunks } = generator(random);
  const chunks = [];
  for (const oddity of oddities) chunks.push(userChunk(), ...modelChunks(), oddity, ...modelChunks());
  chunks.push(userChunk(), ...modelChunks());
  const archive = { runSettings: { model: 'models/chat-model' }, systemInstruction: {}, chunkedPrompt: { chunks, pendingInputs: [] } };
  const text = JSON.stringify(archive);
  fs.writeFileSync(outputPath, text);
  return Buffer.byteLength(text);
}

// One answer of realistic Markdown of about `megabytes`.
function writeLongMessageArchive(megabytes, outputPath, seed) {
  const { markdown } = generator(makeRandom(seed + 1));
  const blocks = [];
  for (let length = 0; length < megabytes * 1024 * 1024;) {
    blocks.push(markdown(8));
    length += Buffer.byteLength(blocks[blocks.length - 1]) + 2;
  }
  return writeOddArchive([{ role: 'model', text: blocks.join('\n\n'), finishReason: 'STOP' }], outputPath, seed);
}

// One prompt of `lines` short lines, as a pasted log would be.
function writeManyLinesArchive(lines, outputPath, seed) {
  const text = Array.from({ length: lines }, (_, i) => `${String(i).padStart(6, '0')} INFO worker ready, queue ${i % 97}`).join('\n');
  return writeOddArchive([{ role: 'user', text }], outputPath, seed);
}

// `count` pasted images of about `megabytes` each.
function writeImagesArchive(count, megabytes, outputPath, seed) {
  const random = makeRandom(seed + 2);
  const images = Array.from({ length: count }, () => ({
    inlineImage: { mimeType: 'image/png', data: noisePng(megabytes * 1024 * 1024, random).toString('base64') }, role: 'user' }));
  return writeOddArchive(images, outputPath, seed);
}

// One answer of about `megabytes` of what long answers are made of: headings, lists nested a
// few levels deep and tables, as the typeset mode draws them.
function writeNestedAnswerArchive(megabytes, outputPath, seed) {
  const random = makeRandom(seed + 3);
  const pick = list => list[Math.floor(random() * list.length)];
  const phrase = () => Array.from({ length: 4 + Math.floor(random() * 8) }, () => pick(englishWords)).join(' ');
  // Four levels deep at most, bullets and numbers by turns; both markers are four wide.
  const list = (depth = 0) => Array.from({ length: 2 + Math.floor(random() * 3) }, () => {
    const item = `${'    '.repeat(depth)}${depth % 2 ? '1.  ' : '*   '}**${pick(englishWords)}**: ${phrase()}`;
    return depth < 3 && random() < 0.5 ? `${item}\n${list(depth + 1)}` : item;
  }).join('\n');
  const table = () => {
    const rows = Array.from({ length: 8 + Math.floor(random() * 12) }, () => `| ${phrase()} | \`${pick(englishWords)}\` | ${Math.floor(random() * 1e6)} |`);
    return ['| name | value | count |', '|---|---|---|', ...rows].join('\n');
  };
  const blocks = [];
  for (let length = 0, section = 1; length < megabytes * 1024 * 1024; section++) {
    const block = `### ${section}. ${phrase()}\n\n${list()}\n\n${table()}\n\n---`;
    blocks.push(block);
    length += Buffer.byteLength(block) + 2;
  }
  return writeOddArchive([{ role: 'model', text: blocks.join('\n\n'), finishReason: 'STOP' }], outputPath, seed);
}

// What the typeset renderer must survive, each as one answer among ordinary turns.
const TYPESET_BAD_INPUT = {
  'a table 10,000 rows long': () => `| a | b |\n|---|---|\n${'| cell | 1 |\n'.repeat(10_000)}`,
  'lists nested 10,000 deep': () => `${'- '.repeat(10_000)}the deepest`,
  '100,000 backticks': () => `a ${'`'.repeat(100_000)} b \`c\``,
  'an unclosed fence before 1 MB of prose': random => `\`\`\`js\nconst open = true;\n\n${generator(random).markdown(3000)}`,
  'a 2 MB single line': () => 'word '.repeat(400_000),
  'a formula 100 KB long': () => `$${'x+'.repeat(50_000)}y$`,
  'a TeX macro that expands forever': () => '$\\def\\loop{\\loop\\loop}\\loop$',
};

function writeTypesetBadInputArchive(name, outputPath, seed) {
  const text = TYPESET_BAD_INPUT[name](makeRandom(seed + 4));
  return writeOddArchive([{ role: 'model', text, finishReason: 'STOP' }], outputPath, seed);
}

// The layouts the reader reads, each with the generator's realistic text: the workspace's
// export, a list of content turns (bare or under `contents`), and the command-line assistant's
// chat recording. `planted`, when given, is said in the first prompt.
const LIBRARY_LAYOUTS = ['workspace', 'contents', 'bare', 'recording'];

function writeLibraryArchive(layout, bytes, outputPath, seed, planted = null) {
  const random = makeRandom(seed);
  const { userChunk, modelChunks, markdown } = generator(random);
  const start = Date.UTC(2025, 0, 1) + (seed % 1000) * 86_400_000;
  // The next prompt and reply, as the layout holds them.
  const turn = i => {
    const prompt = userChunk();
    if (i === 0 && planted !== null) prompt.text += ` ${planted}.`;
    if (layout === 'workspace') return [prompt, ...modelChunks()];
    const [answer, thinking] = [markdown(2 + Math.floor(random() * 7)), markdown(1 + Math.floor(random() * 3))];
    if (layout !== 'recording') {
      return [{ role: 'user', parts: [{ text: prompt.text }] }, { role: 'model', parts: [{ text: thinking, thought: true }, { text: answer }] }];
    }
    const at = ms => new Date(start + i * 60_000 + ms).toISOString();
    return [{ id: `u${i}`, timestamp: at(0), type: 'user', content: prompt.text },
      { id: `m${i}`, timestamp: at(5000), type: 'gemini', content: answer, thoughts: [{ subject: 'Thinking', description: thinking, timestamp: at(4000) }],
        tokens: { input: prompt.tokenCount, output: answer.length >> 2 }, model: 'chat-model' }];
  };
  const items = [];
  for (let i = 0, size = 0; size < bytes; i++) {
    for (const item of turn(i)) {
      items.push(item);
      size += JSON.stringify(item).length;
    }
  }
  const archive = {
    workspace: () => ({ runSettings: { model: 'models/chat-model' }, systemInstruction: {}, chunkedPrompt: { chunks: items, pendingInputs: [] } }),
    contents: () => ({ contents: items }),
    bare: () => items,
    recording: () => ({ sessionId: `session-${seed}`, projectHash: 'bench', startTime: items[0].timestamp, lastUpdated: items[items.length - 1].timestamp, messages: items }),
  }[layout]();
  const text = JSON.stringify(archive);
  fs.writeFileSync(outputPath, text);
  return Buffer.byteLength(text);
}

if (require.main === module) {
  const args = process.argv.slice(2);
  const oneLine = args[0] === '--one-line';
  const [amount, outputPath, seed = '20261215'] = oneLine ? args.slice(1) : args;
  if (!amount || !outputPath) {
    console.error('usage: generate-archive.js <megabytes> <output.json> [seed]\n'
      + '       generate-archive.js --one-line <turns> <output.json>');
    process.exit(2);
  }
  const bytes = oneLine ? writeOneLineArchive(Number(amount), outputPath) : writeArchive(Number(amount), outputPath, Number(seed));
  console.log(`${outputPath}: ${bytes} bytes`);
}

module.exports = {
  writeArchive, writeOneLineArchive, writeRichArchive, writeLongMessageArchive, writeManyLinesArchive, writeImagesArchive,
  writeNestedAnswerArchive, writeTypesetBadInputArchive, TYPESET_BAD_INPUT, writeLibraryArchive, LIBRARY_LAYOUTS,
};
