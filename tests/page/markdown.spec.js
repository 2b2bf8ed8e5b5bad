// The message renderer: texts against the exact markup they must give.
const { test, expect } = require('./helpers');

const code = inner => `<code class="inline-code">${inner}</code>`;
const block = inner => `<pre><code>${inner}</code></pre>`;

const cases = [
  ['empty text', '', ''],
  ['markup characters are escaped, quotes are not', 'a & b <i> "q" \'s\'', 'a &amp; b &lt;i&gt; "q" \'s\''],
  ['an existing entity is escaped again', '&lt;', '&amp;lt;'],
  ['bold', 'a **b** c', 'a <strong>b</strong> c'],
  ['inline code', 'a `b` c', `a ${code('b')} c`],
  ['three asterisks give one asterisk, the bold word, one asterisk', '***word***', '*<strong>word</strong>*'],
  ['bold across a line break holds the break', '**a\nb**', '<strong>a<br>b</strong>'],
  ['bold inside inline code', '`**b**`', code('<strong>b</strong>')],
  ['a line break inside inline code', '`a\nb`', code('a<br>b')],
  ['bold opening outside inline code and closing inside it is left crossed', '**a `b** c`', `<strong>a <code class="inline-code">b</strong> c</code>`],
  ['empty markers stay as they are', 'a****b``c', 'a****b``c'],
  ['a space is enough for bold', '** **', '<strong> </strong>'],
  ['line feeds become breaks, carriage returns stay', 'a\r\nb\n', 'a\r<br>b<br>'],
  ['other Markdown is plain text', '# h\n- item [l](u) _i_', '# h<br>- item [l](u) _i_'],
  ['a fenced block keeps its language word and inner breaks', '```js\nconst a = 1;\nconst b = 2;\n```', block('js\nconst a = 1;\nconst b = 2;')],
  ['line feeds at both ends of a block are removed', 'x\n```\n\ncode\n\n```\ny', `x<br>${block('code')}<br>y`],
  ['an empty block', '``````', block('')],
  ['four backticks keep one inside and leave one after', '````x````', `${block('`x')}\``],
  ['markers inside a block stay literal', '```**a** `b` x\ny```', block('**a** `b` x\ny')],
  ['markup inside a block is escaped', '```<b>&</b>```', block('&lt;b&gt;&amp;&lt;/b&gt;')],
  ['an unclosed fence is three ordinary backticks; the last pairs with a later one', '```a` b', `\`\`${code('a')} b`],
  ['blocks are restored in order', '```a```x```b```', `${block('a')}x${block('b')}`],
  ['inline code may span a block', '`a ```x``` b`', code(`a ${block('x')} b`)],
  ['placeholder-like text inside a block stays literal', '```__CODE_BLOCK_0__```', block('__CODE_BLOCK_0__')],
  ['placeholder-like text outside a block is shown literally', '__CODE_BLOCK_0__ and ```real```', `__CODE_BLOCK_0__ and ${block('real')}`],
  ['a placeholder-like prefix before a block does not swallow it', '__CODE_BLOCK_7```x```', `__CODE_BLOCK_7${block('x')}`],
  ['a number past the blocks does not fail', '__CODE_BLOCK_3__', '__CODE_BLOCK_3__'],
  ['a leading zero does not fail', '```a```__CODE_BLOCK_00__', `${block('a')}__CODE_BLOCK_00__`],
  ['text that looks like an internal tag is escaped', '<block 0>```a```', `&lt;block 0&gt;${block('a')}`],
  ['script stays text', '<script>alert(1)</script><img src=x onerror=alert(2)>', '&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;'],
];

test.describe('parseMiniMarkdown', () => {
  test('gives the exact markup for each rule', async ({ reader }) => {
    const results = await reader.evaluate(cases => cases.map(([, text]) => parseMiniMarkdown(text)), cases);
    cases.forEach(([name, , expected], index) => expect(results[index], name).toBe(expected));
  });

  test('numbers many blocks in order of appearance', async ({ reader }) => {
    const text = Array.from({ length: 12 }, (_, i) => `\`\`\`b${i}\`\`\``).join('|');
    const expected = Array.from({ length: 12 }, (_, i) => block(`b${i}`)).join('|');
    expect(await reader.evaluate(text => parseMiniMarkdown(text), text)).toBe(expected);
  });

  // Unclosed markers of every kind at 2 MB: a renderer that backtracks over them would not
  // finish within the test's time. Only completion is checked here; speed is the benchmark's.
  test('renders adversarial 2 MB texts', async ({ reader }) => {
    const lengths = await reader.evaluate(() => {
      const size = 2 * 1024 * 1024;
      const texts = [
        '```' + 'a'.repeat(size),
        '`' + 'a'.repeat(size),
        '**' + 'a'.repeat(size),
        '**a*'.repeat(size / 4),
        '`'.repeat(size + 1),
        '*'.repeat(size),
        '```x' + '\n'.repeat(size) + 'y```',
        '```a`b**c\n&<>'.repeat(size / 13),
        '**' + ('a'.repeat(60) + '*').repeat(size / 61),
        '__CODE_BLOCK_'.repeat(size / 13),
      ];
      return texts.map(text => parseMiniMarkdown(text).length);
    });
    expect(lengths.every(length => length > 0)).toBe(true);
  });
});
