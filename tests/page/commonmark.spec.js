// The CommonMark examples (npm's commonmark-spec) through the page's own typeset renderer.
// Each example either gives the expected HTML or falls in one of the classes below, each a
// choice the reading mode makes on purpose; an example that fits none fails the test.
const { tests: examples } = require('commonmark-spec');
const { test, expect } = require('./helpers');

// Differences that are no miss: the reading mode's own attributes on links and spans of
// highlighting, void elements written without a slash, and line feeds between tags.
function normalized(html) {
  return html
    .replace(/ target="_blank" rel="noopener noreferrer"/g, '')
    .replace(/<span class="hljs-[^"]*">|<\/span>/g, '')
    .replace(/class="hljs language-/g, 'class="language-')
    .replace(/ \/>/g, '>')
    .replace(/>\n</g, '><');
}

const count = (text, part) => text.split(part).length - 1;
const ALLOWED_ADDRESS = /^(?:https?:|mailto:)/i;
const RAW_HTML = /<(?:[A-Za-z][A-Za-z0-9-]*[\s/>]|\/[A-Za-z]|!--|!\[CDATA\[|![A-Z]|\?)/;
// A link reference definition whose address is neither a web nor a mail address.
const OTHER_DEFINITION = /\]:[ \t]*\n?[ \t]*(?!<?(?:https?:|mailto:))\S/i;

const MISS_CLASSES = [
  ['a single line feed is a line break, as chats show it',
    (markdown, expected, got) => got.replace(/<br>|\n/g, '') === expected.replace(/<br>|\n/g, '')],
  ['HTML in a message is shown as text',
    (markdown, expected, got) => RAW_HTML.test(markdown) && count(got, '&lt;') > count(expected, '&lt;')],
  ['TeX math between $ or \\( \\[ is typeset',
    (markdown, expected, got) => /\$|\\\(|\\\[/.test(markdown) && got.includes('class="katex')],
  ['addresses other than http, https and mailto stay text',
    (markdown, expected) => [...expected.matchAll(/(?:href|src)="([^"]*)"/g)].some(([, address]) => !ALLOWED_ADDRESS.test(address))
      || OTHER_DEFINITION.test(markdown)],
  ['web addresses written in the text become links',
    (markdown, expected, got) => count(got, '<a ') > count(expected, '<a ')],
];

test('every CommonMark example gives its HTML or misses for a named reason', async ({ reader }) => {
  const cases = examples.map(example => ({ ...example, markdown: example.markdown.replace(/→/g, '\t'), html: example.html.replace(/→/g, '\t') }));
  const rendered = await reader.evaluate(list => list.map(markdown => quillmarkTypeset.typesetMarkup(markdown)), cases.map(example => example.markdown));
  const tally = { 'gives the HTML': 0 };
  const unexplained = [];
  cases.forEach((example, i) => {
    const expected = normalized(example.html);
    const got = normalized(rendered[i]);
    if (got === expected) {
      tally['gives the HTML']++;
      return;
    }
    const miss = MISS_CLASSES.find(([, fits]) => fits(example.markdown, expected, got));
    if (miss === undefined) unexplained.push({ number: example.number, section: example.section, markdown: example.markdown, expected, got });
    else tally[miss[0]] = (tally[miss[0]] ?? 0) + 1;
  });
  console.log(`CommonMark ${examples.length} examples:`, tally);
  expect(unexplained).toEqual([]);
});
