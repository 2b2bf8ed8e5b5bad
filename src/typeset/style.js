// The look of typeset messages. The page adopts all of it; an offline page takes only the
// parts its markup uses, each found by a mark that only that part's markup holds.
import codeTheme from 'highlight.js/styles/github-dark.min.css';

const BASE = `
    .typeset > :first-child { margin-top: 0; }
    .typeset > :last-child { margin-bottom: 0; }
    .typeset p, .typeset ul, .typeset ol, .typeset blockquote, .typeset pre, .typeset table, .typeset hr { margin: 0 0 12px; }
    .typeset h1, .typeset h2, .typeset h3, .typeset h4, .typeset h5, .typeset h6 { margin: 20px 0 10px; line-height: 1.3; font-weight: 600; }
    .typeset h1 { font-size: 1.5em; } .typeset h2 { font-size: 1.3em; } .typeset h3 { font-size: 1.15em; } .typeset h4, .typeset h5, .typeset h6 { font-size: 1em; }
    .typeset ul, .typeset ol { padding-left: 1.6em; }
    .typeset li + li, .typeset li > ul, .typeset li > ol { margin-top: 4px; }
    .typeset li > ul, .typeset li > ol { margin-bottom: 0; }
    .typeset blockquote { padding: 2px 0 2px 14px; border-left: 3px solid var(--border-color); color: var(--text-secondary); }
    .typeset hr { border: none; border-top: 1px solid var(--border-color); margin: 18px 0; }
    .typeset a { color: var(--accent-color); text-decoration: none; }
    .typeset a:hover { text-decoration: underline; }
    .typeset img { max-width: 100%; height: auto; border-radius: 8px; }
    .typeset :not(pre) > code { background-color: rgba(255,255,255,0.1); padding: 2px 6px; border-radius: 4px; color: #e5e7eb; }
    .typeset .task-list-item { list-style: none; }
    .typeset .task-list-item-checkbox { margin: 0 6px 0 -1.3em; vertical-align: middle; }`;

const PARTS = [
  { mark: '<table', rules: `
    .typeset table { display: block; max-width: 100%; overflow-x: auto; border-collapse: collapse; }
    .typeset th, .typeset td { padding: 6px 12px; border: 1px solid var(--border-color); }
    .typeset th { background-color: rgba(255,255,255,0.05); font-weight: 600; }` },
  { mark: 'class="hljs', rules: `
    ${codeTheme}
    .typeset pre code.hljs { padding: 0; background: none; }` },
  { mark: '<math', rules: `
    .typeset math { font-size: 1.1em; }
    .typeset .math-block { margin: 0 0 12px; overflow-x: auto; }` },
  { mark: 'class="math-error', rules: `
    .typeset .math-error { color: var(--error-color); }` },
];

export const TYPESET_STYLE = BASE + PARTS.map(part => part.rules).join('');

// The rules that markup holding typeset messages uses.
export function typesetStyleFor(markup) {
  return BASE + PARTS.filter(part => markup.includes(part.mark)).map(part => part.rules).join('');
}
