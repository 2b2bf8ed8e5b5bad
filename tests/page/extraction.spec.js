// Dialogue extraction: archive texts, parsed by the browser's own JSON.parse, against the
// dialogue lists the page must find in them.
const { test, expect } = require('./helpers');

const user = (text, thought = '') => ({ role: 'User', text, thought });
const model = (text, thought = '') => ({ role: 'Model', text, thought });
const turn = (role, text) => ({ role, parts: [{ text }] });
const json = value => JSON.stringify(value);

const cases = [
  // Where the walk starts
  ['contents with an upper-case role and text parts', json({ contents: [{ role: 'USER', parts: ['Hi', ' there'] }] }), [user('Hi there')]],
  ['an empty prompts array is the steps value even when history has turns',
    json({ prompts: [], history: [turn('user', 'lost')] }), []],
  ['a prompts member that is one turn object makes the whole document walked',
    json({ prompts: turn('user', 'found') }), [user('found')]],
  ['absent steps members (null, false, zero, empty text) fall through to the next one',
    json({ prompts: null, history: '', contents: [turn('model', 'from contents')] }), [model('from contents')]],
  ['zero and negative zero are not present', '{"prompts": 0, "history": -0, "contents": [{"role":"user","text":"z"}]}', [user('z')]],
  ['a number literal too small for a double is zero, so not present',
    '{"prompts": 1e-400, "contents": [{"role":"user","text":"tiny"}]}', [user('tiny')]],
  ['a present steps value that is not an array walks the whole root, in member order',
    json({ prompts: false, history: {}, contents: [turn('user', 'a')], other: turn('model', 'b') }), [user('a'), model('b')]],
  ['steps elements are walked in order and nothing else of the document',
    json({ history: [{ x: turn('user', 'one') }, turn('model', 'two')], extra: turn('user', 'ignored') }),
    [user('one'), model('two')]],

  // Member order and repeated names
  ['array-index names first, ascending, then the others in file order',
    '{"b": {"role":"user","text":"b"}, "10": {"role":"user","text":"10"}, "a": {"role":"user","text":"a"}, "2": {"role":"user","text":"2"}}',
    [user('2'), user('10'), user('b'), user('a')]],
  ['2^32-1, leading zeros and signs are ordinary names; 2^32-2 is an index',
    '{"4294967295": {"role":"user","text":"max"}, "01": {"role":"user","text":"01"}, "-1": {"role":"user","text":"-1"}, "4294967294": {"role":"user","text":"index"}}',
    [user('index'), user('max'), user('01'), user('-1')]],
  ['a repeated name keeps its first place and its last value',
    '{"x": {"role":"user","text":"first"}, "y": {"role":"user","text":"y"}, "x": {"role":"user","text":"last"}}',
    [user('last'), user('y')]],

  // Which objects are turns
  ['roles match after ASCII lower-casing only',
    json([{ role: 'mOdEl', text: 'm' }, { role: ' user', text: 'space' }, { role: 'uſer', text: 'long s' }, { role: 'user ', text: 'trailing' }]),
    [model('m')]],
  ['an object with another role is walked into',
    json({ role: 'system', nested: [{ role: 'assistant', list: [turn('model', 'deep')] }] }), [model('deep')]],
  ['a role that is not text, or empty text, is no turn',
    json([{ role: 5, inner: turn('user', 'five') }, { role: '', inner: turn('model', 'empty') }]), [user('five'), model('empty')]],
  ['a turn is never entered, even when it yields nothing',
    json([{ role: 'user', text: 'outer', inner: turn('model', 'inner') }, { role: 'model', parts: [], inner: turn('user', 'hidden') }]),
    [user('outer')]],
  ['source and client members are never walked, at any depth',
    json({ source: turn('user', 'no'), a: { client: [turn('user', 'no')], b: [turn('model', 'yes')] }, c: [{ source: { x: turn('user', 'no') } }] }),
    [model('yes')]],
  ['a root whose only member is source yields nothing', json({ source: turn('user', 'no') }), []],

  // Building an entry
  ['parts win over the turn text, even when empty', json([{ role: 'user', parts: [], text: 'ignored' }]), []],
  ['parts that are not an array leave the turn text in charge',
    json([{ role: 'user', parts: 'x', text: 'text one' }, { role: 'user', parts: {}, text: 'text two' }]),
    [user('text one'), user('text two')]],
  ['a thinking part goes to the thought and the turn thought follows without separator',
    json({ contents: [{ role: 'model', parts: [{ text: 'p', thought: true }, { text: 'Answer' }], thought: 'T' }] }),
    [model('Answer', 'pT')]],
  ['turn thought and thoughts members are appended in that order',
    json([{ role: 'model', text: 'Answer', thought: 'a', thoughts: 'b' }, { role: 'model', text: 'Answer', thoughts: 'plan' }]),
    [model('Answer', 'ab'), model('Answer', 'plan')]],
  ['a part thought text is followed by a line feed and the part text goes to the text',
    json([{ role: 'model', parts: [{ text: 'a', thought: 'T1' }, { text: 'b', thought: 'T2' }] }]), [model('ab', 'T1\nT2')]],
  ['a part whose text equals its thought text adds nothing to the text',
    json([{ role: 'model', parts: [{ text: 'same', thought: 'same' }] }]), [model('', 'same')]],
  ['a number part text never equals a thought text', json([{ role: 'model', parts: [{ text: 5, thought: '5' }] }]), [model('5', '5')]],
  ['a thought flag other than true or text is ignored',
    json([{ role: 'model', parts: [{ text: 'a', thought: false }, { text: 'b', thought: 1 }, { text: 'c', thought: '' }] }]), [model('abc')]],
  ['number, true, false and array elements have empty part texts; text members give their text form',
    json([{ role: 'user', parts: [7, true, false, ['x'], { text: 7 }, { text: true }, { text: false }, { text: 0 }, 'end'] }]),
    [user('7trueend')]],
  ['numbers join in ECMAScript string form',
    '[{"role":"user","parts":[{"text":1e20}," ",{"text":1e21}," ",{"text":0.000001}," ",{"text":1e-7}," ",{"text":1.5e300}," ",{"text":-2.50}," ",{"text":1e400}," ",{"text":-1e400}," ",{"text":0.1}]}]',
    [user('100000000000000000000 1e+21 0.000001 1e-7 1.5e+300 -2.5 Infinity -Infinity 0.1')]],
  ['a thinking part with a number text gives its text form', json([{ role: 'model', parts: [{ text: 42, thought: true }, 'a'] }]), [model('a', '42')]],
  ['an object or array standing as a part text adds nothing',
    json([{ role: 'user', parts: [{ text: { a: 1 } }, { text: [1, 2] }, 'kept'] }]), [user('kept')]],
  ['a turn text that is absent, null, false or zero yields nothing and does not fail',
    json([{ role: 'user' }, { role: 'user', text: null }, { role: 'user', text: false }, { role: 'user', text: 0 }]), []],

  // Trimming
  ['every listed white space is trimmed from both ends',
    json([{ role: 'user', text: '\t\n\v\f\r \u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000\ufeffx y\ufeff\u3000 \n' }]), [user('x y')]],
  ['U+0085, U+180E and U+200B are not trimmed',
    json([{ role: 'user', text: '\u0085a\u0085' }, { role: 'user', text: '\u180eb\u200b' }]), [user('\u0085a\u0085'), user('\u180eb\u200b')]],
  ['a turn of only spaces and line breaks yields nothing', json([{ role: 'model', text: ' \n ', thoughts: '\r\n\t' }]), []],
  ['a thought alone makes an entry with empty text', json([{ role: 'model', parts: [{ text: ' plan ', thought: true }] }]), [model('', 'plan')]],

  // Roots without turns
  ['a text root', '"text"', []],
  ['a number root', '5', []],
  ['a true root', 'true', []],
  ['a false root', 'false', []],
  ['an array without turns', '[1, "a", {"role": "system"}, []]', []],
];

const failures = [
  ['a null root', 'null'],
  ['a null element in parts', json([{ role: 'user', parts: ['a', null] }])],
  ['a number turn text', json([{ role: 'user', text: 5 }])],
  ['a true turn text', json([{ role: 'user', text: true }])],
  ['an object turn text', json([{ role: 'user', text: {} }])],
  ['an array turn text', json([{ role: 'user', text: [] }])],
  ['a non-text turn text behind a parts member that is not an array', json([{ role: 'user', parts: {}, text: 1 }])],
];

test.describe('extractDialogues', () => {
  test('finds each turn as the rules say', async ({ reader }) => {
    const results = await reader.evaluate(cases => cases.map(([, text]) => extractDialogues(JSON.parse(text))), cases);
    cases.forEach(([name, , expected], index) => expect(results[index], name).toEqual(expected));
  });

  test('fails on the inputs that end an import', async ({ reader }) => {
    const outcomes = await reader.evaluate(failures => failures.map(([, text]) => {
      try {
        return extractDialogues(JSON.parse(text));
      } catch (error) {
        return 'failed';
      }
    }), failures);
    failures.forEach(([name], index) => expect(outcomes[index], name).toBe('failed'));
  });

  test('a failure leaves no partial list behind', async ({ reader }) => {
    const outcome = await reader.evaluate(() => {
      try {
        return extractDialogues([{ role: 'user', text: 'good' }, { role: 'user', text: 7 }]);
      } catch (error) {
        return 'failed';
      }
    });
    expect(outcome).toBe('failed');
  });

  test('walks deep nesting without recursion and gives up cleanly past its limit', async ({ reader }) => {
    const outcome = await reader.evaluate(() => {
      const nested = (levels, inner) => '['.repeat(levels) + inner + ']'.repeat(levels);
      const run = text => {
        try {
          return extractDialogues(JSON.parse(text));
        } catch (error) {
          return `${error.name}: ${error.message}`;
        }
      };
      return {
        withinLimit: run(nested(9000, '{"role":"user","text":"bottom"}')),
        far: run(nested(100000, '{"role":"user","text":"bottom"}')),
        // Deep values that the walk never enters cannot fail it.
        underSource: run(`{"source": ${nested(100000, '1')}, "x": {"role":"model","text":"kept"}}`),
        insideTurn: run(`{"role":"user","text":"turn","deep": ${nested(100000, '1')}}`),
      };
    });
    expect(outcome.withinLimit).toEqual([{ role: 'User', text: 'bottom', thought: '' }]);
    expect(outcome.far).toBe('RangeError: nesting deeper than 10000 levels');
    expect(outcome.underSource).toEqual([{ role: 'Model', text: 'kept', thought: '' }]);
    expect(outcome.insideTurn).toEqual([{ role: 'User', text: 'turn', thought: '' }]);
  });
});
