// TeX math as MathML, which both engines draw with no fonts of the page's own:
// $…$ and \(…\) within a line, $$…$$ and \[…\] as a block.
import katex from 'katex';

// A macro that calls itself is cut off after this many expansions and shown as its source.
const MOST_EXPANSIONS = 1000;

// KaTeX takes a second for a formula of 20,000 characters and grows faster than the length
// past that; a longer one is shown as its source, so that a row is never minutes in the making.
const LONGEST_FORMULA = 10_000;

// The TeX source rides along in an <annotation> that is not drawn; left out, find and copy
// meet only what is shown.
function mathMarkup({ content: tex, info: open, markup: close }, displayMode, escapeHtml) {
  if (tex.length > LONGEST_FORMULA) {
    return `<code class="math-error" title="too long to typeset">${escapeHtml(open + tex + close)}</code>`;
  }
  try {
    const markup = katex.renderToString(tex, {
      output: 'mathml', displayMode, throwOnError: true, maxExpand: MOST_EXPANSIONS, maxSize: 20, trust: false, strict: 'ignore',
    });
    return markup.replace(/<annotation encoding="application\/x-tex">[\s\S]*?<\/annotation>/, '');
  } catch (error) {
    return `<code class="math-error" title="${escapeHtml(error.message)}">${escapeHtml(open + tex + close)}</code>`;
  }
}

function isSpace(code) {
  return code === 0x20 || code === 0x09 || code === 0x0a;
}

function isDigit(code) {
  return code >= 0x30 && code <= 0x39;
}

// Where the $ that closes an inline formula opened at `start` is, or -1. As in Pandoc, a
// formula starts right after its $ and ends right before one that no digit follows, so
// prices ("$5 and $10") stay text.
function inlineDollarEnd(src, start, max) {
  if (start + 1 >= max || isSpace(src.charCodeAt(start + 1)) || src.charCodeAt(start + 1) === 0x24) return -1;
  for (let at = src.indexOf('$', start + 1); at !== -1 && at < max; at = src.indexOf('$', at + 1)) {
    if (src.charCodeAt(at - 1) === 0x5c) continue;
    if (isSpace(src.charCodeAt(at - 1)) || isDigit(src.charCodeAt(at + 1))) continue;
    return at;
  }
  return -1;
}

const INLINE_FORMS = [
  { open: '$$', close: '$$', display: true },
  { open: '\\(', close: '\\)', display: false },
  { open: '\\[', close: '\\]', display: true },
];

function inlineMath(state, silent) {
  const { src, pos, posMax } = state;
  const first = src.charCodeAt(pos);
  if (first !== 0x24 && first !== 0x5c) return false;
  let end = -1;
  let form = null;
  for (const candidate of INLINE_FORMS) {
    if (!src.startsWith(candidate.open, pos)) continue;
    const close = src.indexOf(candidate.close, pos + candidate.open.length);
    if (close !== -1 && close < posMax && close > pos + candidate.open.length) {
      form = candidate;
      end = close;
    }
    break;
  }
  if (form === null && first === 0x24 && !src.startsWith('$$', pos)) {
    end = inlineDollarEnd(src, pos, posMax);
    if (end !== -1) form = { open: '$', close: '$', display: false };
  }
  if (form === null) return false;
  if (!silent) {
    const token = state.push(form.display ? 'math_display' : 'math_inline', 'math', 0);
    token.content = src.slice(pos + form.open.length, end);
    token.info = form.open;
    token.markup = form.close;
  }
  state.pos = end + form.close.length;
  return true;
}

const BLOCK_FORMS = [
  { open: '$$', close: '$$' },
  { open: '\\[', close: '\\]' },
];

// A block formula starts a line with $$ or \[ and ends with a line that ends in $$ or \].
function blockMath(state, startLine, endLine, silent) {
  const lineStart = state.bMarks[startLine] + state.tShift[startLine];
  const lineEnd = state.eMarks[startLine];
  if (state.sCount[startLine] - state.blkIndent >= 4) return false;
  const form = BLOCK_FORMS.find(candidate => state.src.startsWith(candidate.open, lineStart));
  if (form === undefined) return false;
  const firstLine = state.src.slice(lineStart + form.open.length, lineEnd);
  let last = startLine;
  let closed = firstLine.trimEnd().endsWith(form.close) && firstLine.trim().length >= form.close.length;
  while (!closed) {
    last++;
    if (last >= endLine) return false;
    const text = state.src.slice(state.bMarks[last] + state.tShift[last], state.eMarks[last]).trimEnd();
    if (state.sCount[last] < state.blkIndent) return false;
    closed = text.endsWith(form.close);
  }
  if (silent) return true;
  const start = lineStart + form.open.length;
  const body = state.src.slice(start, state.eMarks[last]).trimEnd();
  const token = state.push('math_block', 'math', 0);
  token.block = true;
  token.content = body.slice(0, body.length - form.close.length);
  token.info = form.open;
  token.markup = form.close;
  token.map = [startLine, last + 1];
  state.line = last + 1;
  return true;
}

export function mathPlugin(md) {
  const escapeHtml = md.utils.escapeHtml;
  md.inline.ruler.before('escape', 'math_inline', inlineMath);
  md.block.ruler.before('fence', 'math_block', blockMath, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.renderer.rules.math_inline = (tokens, idx) => mathMarkup(tokens[idx], false, escapeHtml);
  md.renderer.rules.math_display = (tokens, idx) => mathMarkup(tokens[idx], true, escapeHtml);
  md.renderer.rules.math_block = (tokens, idx) => `<div class="math-block">${mathMarkup(tokens[idx], true, escapeHtml)}</div>\n`;
}
