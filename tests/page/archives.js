// Archives made at test time: small ones as text, large ones streamed into a temporary
// folder so that no megabytes are committed.
const fs = require('fs');

// A conversation of alternating user and model turns in the usual content layout;
// every second model turn carries a thinking part.
function conversation(turns) {
  const contents = [];
  for (let i = 0; i < turns; i++) {
    if (i % 2 === 0) {
      contents.push({ role: 'user', parts: [{ text: `Question ${i}` }] });
    } else {
      const parts = [{ text: `Answer ${i}` }];
      if (i % 4 === 1) parts.unshift({ text: `Thinking ${i}`, thought: true });
      contents.push({ role: 'model', parts });
    }
  }
  return JSON.stringify({ contents });
}

// Writes an archive of about `bytes` bytes of prose-like turns (paragraphs with a little
// markup, one code block each) of about `turnSize` characters. Returns the number of turns
// and of thoughts written.
function writeLargeArchive(filePath, bytes, turnSize = 8192) {
  const paragraph = 'The model weighs the **question** and answers with `code` & <markup> in plain words, '
    .repeat(5) + '\n\n';
  const body = paragraph.repeat(Math.ceil(turnSize / paragraph.length)).slice(0, turnSize) + '\n```js\nconst x = 1;\n```';
  const descriptor = fs.openSync(filePath, 'w');
  let written = 0;
  let turns = 0;
  let thoughts = 0;
  fs.writeSync(descriptor, '{"contents": [');
  while (written < bytes) {
    const model = turns % 2 === 1;
    const parts = [{ text: `${turns} ${body}` }];
    if (model && turns % 4 === 1) {
      parts.unshift({ text: `thinking ${turns}\n${paragraph}`, thought: true });
      thoughts++;
    }
    const chunk = (turns > 0 ? ',' : '') + JSON.stringify({ role: model ? 'model' : 'user', parts });
    written += fs.writeSync(descriptor, chunk);
    turns++;
  }
  fs.writeSync(descriptor, ']}');
  fs.closeSync(descriptor);
  return { turns, thoughts };
}

// Arrays nested `levels` deep around one turn, built without recursion.
function writeDeepArchive(filePath, levels) {
  fs.writeFileSync(filePath, '['.repeat(levels) + '{"role":"user","text":"deep"}' + ']'.repeat(levels));
}

module.exports = { conversation, writeLargeArchive, writeDeepArchive };
