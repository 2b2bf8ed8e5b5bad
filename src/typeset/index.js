// The typeset reading mode's renderer: a message's Markdown as markup, for the conversion
// core. Built by scripts/build-page into one script that the core's element holds, so it
// must run with no document, as the command-line converter runs it.
import MarkdownIt from 'markdown-it';
import cjkFriendly from 'markdown-it-cjk-friendly';
import taskLists from 'markdown-it-task-lists';
import { HIGHLIGHTED_LANGUAGES, highlightedCode } from './highlight.js';
import { mathPlugin } from './math.js';
import { safetyPlugin } from './safety.js';
import { TYPESET_STYLE, typesetStyleFor } from './style.js';

// A single line feed breaks the line, as chat interfaces show it.
const md = new MarkdownIt({ html: false, linkify: true, breaks: true, typographer: false });
// Only addresses with their scheme become links: "main.py" is a file name, not a site.
md.linkify.set({ fuzzyLink: false });
// markdown-it asks linkify-it about every paragraph and every text in it, and linkify-it
// answers by running its scheme search over the whole text. A link then needs a scheme (each
// ends in ":", or is "//") or, as a mail address, an "@": a text without them has none.
const hasLinks = md.linkify.test.bind(md.linkify);
md.linkify.test = text => (text.includes(':') || text.includes('@') || text.includes('//')) && hasLinks(text);
md.use(cjkFriendly).use(taskLists).use(mathPlugin).use(safetyPlugin);
// No line feed after the break: the text read from the markup for find and copy would
// hold it as a second one.
md.renderer.rules.softbreak = () => '<br>';
md.renderer.rules.hardbreak = () => '<br>';
md.options.highlight = (code, language) => {
  const highlighted = highlightedCode(code, language.trim().toLowerCase());
  return highlighted === null ? '' : `<pre><code class="hljs language-${md.utils.escapeHtml(language)}">${highlighted}</code></pre>`;
};

// markdown-it drops whatever lies deeper than its nesting limit; the rest of a block that deep
// is shown as a paragraph of its text instead, a few levels before the limit is reached.
const DEEPEST_BLOCK = md.options.maxNesting - 10;
const tokenizeBlocks = md.block.tokenize.bind(md.block);
md.block.tokenize = (state, startLine, endLine) => {
  if (state.level < DEEPEST_BLOCK) {
    tokenizeBlocks(state, startLine, endLine);
    return;
  }
  const line = state.skipEmptyLines(startLine);
  if (line >= endLine) return;
  state.push('paragraph_open', 'p', 1).map = [line, endLine];
  const inline = state.push('inline', '', 0);
  inline.content = state.getLines(line, endLine, state.blkIndent, false).trim();
  inline.map = [line, endLine];
  inline.children = [];
  state.push('paragraph_close', 'p', -1);
  state.line = endLine;
};

export function typesetMarkup(text) {
  return text === '' ? '' : md.render(text);
}

// Lines the parser reads at a time to find where a long text may be cut: a megabyte takes it
// a tenth of a second or more, longer than a frame.
const CUT_WINDOW_LINES = 1024;

// A long text cut, a window of lines at a time (next()), into pieces of at least `size`
// characters (the last may be shorter) whose markup, each typeset alone, joins into the whole
// text's: a cut falls only where a block starts at the outermost level, where the parser holds
// nothing open. Every block the window holds but the last has ended within it, so its start is
// sure; the next window starts at the last one's. The text is cut as the parser reads it (line
// breaks as line feeds, NUL as U+FFFD), which typesets the same. A link to a reference defined
// elsewhere in the text would not find it in its own piece, so a text that may define one
// ("[label]:") stays whole.
export function typesetCutter(text, size) {
  if (text.length < 2 * size || text.includes(']:')) return { pieces: [text], done: true, rest: () => '', next: () => {} };
  const source = text.replace(/\r\n?/g, '\n').replace(/\0/g, '\ufffd');
  const state = new md.block.State(source, md, {}, []);
  let line = 0;
  let lines = CUT_WINDOW_LINES;
  let start = 0;
  const cutter = { pieces: [], done: false, rest: () => source.slice(start) };
  cutter.next = () => {
    if (cutter.done) return;
    const end = Math.min(state.lineMax, line + lines);
    state.tokens = [];
    md.block.tokenize(state, line, end);
    const starts = state.tokens.filter(token => token.level === 0 && token.nesting !== -1 && token.map !== null).map(token => token.map[0]);
    const last = end < state.lineMax ? starts.pop() : state.lineMax;
    if (last === undefined || last <= line) {
      // One block longer than the window.
      lines *= 2;
      return;
    }
    for (const blockLine of [...starts, last]) {
      const at = state.bMarks[blockLine];
      if (at - start >= size && source.length - at >= size) {
        cutter.pieces.push(source.slice(start, at));
        start = at;
      }
    }
    line = last;
    if (line === state.lineMax) {
      cutter.pieces.push(source.slice(start));
      cutter.done = true;
    }
  };
  return cutter;
}

export { HIGHLIGHTED_LANGUAGES, TYPESET_STYLE, typesetStyleFor };
