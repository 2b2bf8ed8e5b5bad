// The typeset reading mode's renderer: a message's Markdown as markup, for the conversion
// core. Built by scripts/build-page into one script that the core's element holds, so it
// must run with no document, as the command-line converter runs it.
import MarkdownIt from 'markdown-it';
import cjkFriendly from 'markdown-it-cjk-friendly';
import taskLists from 'markdown-it-task-lists';
import { highlightedCode } from './highlight.js';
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

export { TYPESET_STYLE, typesetStyleFor };
