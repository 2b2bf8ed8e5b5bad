// Find in the conversation, in a script world of the host's own beside the page. WebKit's
// own find lays out every row the preview skips drawing and then counts matches one by one,
// which keeps the page busy for minutes on a long conversation. This searches the text of the
// rows as it stands and lays out only the row of the match it shows.
'use strict';

// Elements that run on within a line of text; any other element starts a new one, as it
// does on screen, so a match never joins the end of one line to the start of the next.
const inlineElements = new Set(['STRONG', 'B', 'EM', 'I', 'CODE', 'A', 'SPAN']);
// The matches near the one shown are marked: those within about a screen's text of it, up
// to a number each side. A mark in a row the preview skips drawing makes WebKit draw that
// row: marking a hundred matches spread over a long conversation cost most of a second.
const MARKED_AROUND = 50;
const MARKED_WITHIN_CHARACTERS = 4000;

let found = { matches: [], model: null };
// The text of the rows, kept until they change (the fill adds rows, a new import replaces
// them), so typing on costs a search, not another walk over every row.
let keptModel = null;
const rowsChanged = new MutationObserver(() => {
  keptModel = null;
});

// Text that can never be part of a match: the indentation between elements (blank, with a
// line feed). A lone space between two words in bold or code can.
function isIndentation(text) {
  return !/\S/.test(text) && text.includes('\n');
}

const spaceRun = /\s*/y;

// The end of the whitespace in `text` from `at` on.
function endOfSpace(text, at) {
  spaceRun.lastIndex = at;
  spaceRun.test(text);
  return spaceRun.lastIndex;
}

// Whether `whole` is the texts of `parts` from `first` on (line breaks aside), in order, with
// nothing but whitespace before, between and after them.
function onlySpaceBesides(whole, parts, first) {
  let at = 0;
  for (let i = first; i < parts.length; i++) {
    const part = parts[i];
    if (part === '\n') continue;
    // The whitespace may run on into the part's own.
    const start = Math.max(at, endOfSpace(whole, at) - endOfSpace(part, 0));
    if (!whole.startsWith(part, start)) return false;
    at = start + part.length;
  }
  return endOfSpace(whole, at) === whole.length;
}

// The preview's text as one string, with the text node or the childless element that holds
// each part of it. Reading a node gives it a wrapper in this script world, at a cost that
// dominates on a long preview, and most text nodes there are the indentation between a row's
// elements; so an element whose children are all blocks is read through its children (its own
// text is that indentation), a childless element through its text at once, and only an
// element holding text among inline elements node by node.
function textOf(root) {
  const parts = [];
  const holders = [];
  const starts = [];
  let length = 0;
  let lastLine = null;
  const lineBreak = () => {
    parts.push('\n');
    length += 1;
  };
  const add = (holder, text, line) => {
    if (line !== lastLine) {
      lineBreak();
      lastLine = line;
    }
    holders.push(holder);
    starts.push(length);
    parts.push(text);
    length += text.length;
  };
  const lineOf = (element, parentLine) => (inlineElements.has(element.tagName) ? parentLine : element);

  function readNodes(element, line) {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = element; node !== null; node = walker.nextNode()) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        if (node.tagName === 'BR') lineBreak();
        continue;
      }
      if (isIndentation(node.data)) continue;
      let holder = node.parentElement;
      while (holder !== element && inlineElements.has(holder.tagName)) holder = holder.parentElement;
      add(node, node.data, holder === element ? line : holder);
    }
  }

  function holdsInline(element) {
    for (let child = element.firstElementChild; child !== null; child = child.nextElementSibling) {
      if (child.tagName === 'BR' || inlineElements.has(child.tagName)) return true;
    }
    return false;
  }

  function read(element, line) {
    if (element.tagName === 'BR') {
      lineBreak();
    } else if (element.firstElementChild === null) {
      const text = element.textContent;
      if (text !== '' && !isIndentation(text)) add(element, text, line);
    } else if (holdsInline(element)) {
      readNodes(element, line);
    } else {
      for (let child = element.firstElementChild; child !== null; child = child.nextElementSibling) {
        read(child, lineOf(child, line));
      }
    }
  }

  for (let child = root.firstChild; child !== null; child = child.nextSibling) {
    if (child.nodeType === Node.TEXT_NODE) {
      if (!isIndentation(child.data)) add(child, child.data, root);
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      // Where an element read through its children held more than indentation of its own,
      // the text read falls short of the child's; it is read again node by node.
      const before = { parts: parts.length, holders: holders.length, length, lastLine };
      read(child, lineOf(child, root));
      if (!onlySpaceBesides(child.textContent, parts, before.parts)) {
        parts.length = before.parts;
        holders.length = before.holders;
        starts.length = before.holders;
        length = before.length;
        lastLine = before.lastLine;
        readNodes(child, lineOf(child, root));
      }
    }
  }
  return { text: parts.join(''), holders, starts };
}

function modelOf(container) {
  if (keptModel === null || keptModel.root !== container) {
    keptModel = { root: container, ...textOf(container) };
    rowsChanged.disconnect();
    rowsChanged.observe(container, { childList: true, subtree: true, characterData: true });
  }
  return keptModel;
}

// The text node and offset of a place in the model's string.
function placeOf(model, offset) {
  let low = 0;
  let high = model.starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (model.starts[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  const holder = model.holders[low];
  let at = offset - model.starts[low];
  if (holder.nodeType === Node.TEXT_NODE) return [holder, Math.max(0, Math.min(holder.data.length, at))];
  // A childless element: its text is that of its text nodes, one after the other.
  let last = null;
  for (let node = holder.firstChild; node !== null; node = node.nextSibling) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    if (at <= node.data.length) return [node, Math.max(0, at)];
    at -= node.data.length;
    last = node;
  }
  return [last, last.data.length];
}

function rangeOf(model, match) {
  const range = document.createRange();
  range.setStart(...placeOf(model, match[0]));
  range.setEnd(...placeOf(model, match[1]));
  return range;
}

function escapeForPattern(text) {
  return text.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
}

// A folded thinking box holding the match is opened, as the user would to read it; it stays
// open, also in an offline page saved afterwards.
function unfold(range) {
  for (const node of [range.startContainer, range.endContainer]) {
    const box = node.parentElement.closest('details');
    if (box !== null && !box.open) box.open = true;
  }
}

// WebKit draws each marked range at a cost of a few milliseconds, so the marks come in the
// frame after the one that shows the match and its count, unless another match is shown by
// then.
let lastMarking = null;

function markSoon(index) {
  const marking = { found };
  lastMarking = marking;
  requestAnimationFrame(() => setTimeout(() => {
    if (lastMarking === marking && found === marking.found) mark(index);
  }, 0));
}

// A mark in a block of rows the preview skips drawing would make WebKit lay out and draw the
// whole block; such a block is off screen, so its matches need no mark. (The block itself
// always counts as visible; what it skips drawing is inside it.)
function isDrawn(range) {
  return range.startContainer.parentElement.checkVisibility({ contentVisibilityAuto: true });
}

function mark(index) {
  if (typeof Highlight !== 'function') return;
  const { matches, model } = found;
  const near = i => Math.abs(matches[i][0] - matches[index][0]) <= MARKED_WITHIN_CHARACTERS;
  const ranges = [];
  for (let i = index - 1; i >= Math.max(0, index - MARKED_AROUND) && near(i); i--) ranges.push(rangeOf(model, matches[i]));
  for (let i = index + 1; i < Math.min(matches.length, index + 1 + MARKED_AROUND) && near(i); i++) ranges.push(rangeOf(model, matches[i]));
  CSS.highlights.set('quillmark-find', new Highlight(...ranges.filter(isDrawn)));
}

// The match is brought to the middle of the preview by its own box: the element holding it
// may be a message taller than the window. Rows above it that come into view are drawn at
// their real height and push it away, so this is repeated on the next frames.
function bringIntoView(range, frames) {
  const preview = document.getElementById('preview-container');
  const view = preview.getBoundingClientRect();
  const box = range.getBoundingClientRect();
  if (box.top < view.top || box.bottom > view.bottom) {
    preview.scrollBy({ top: box.top - view.top - (view.height - box.height) / 2, behavior: 'instant' });
  }
  if (frames > 0) {
    requestAnimationFrame(() => {
      selectAgain(range);
      bringIntoView(range, frames - 1);
    });
  }
}

// WebKit leaves undrawn a selection made in rows it skipped drawing, also once they come into
// view; so the match, unless the selection has moved on, is selected again as it comes.
function selectAgain(range) {
  const selection = window.getSelection();
  if (selection.rangeCount !== 1 || !range.startContainer.isConnected) return;
  const selected = selection.getRangeAt(0);
  if (selected.compareBoundaryPoints(Range.START_TO_START, range) !== 0 ||
      selected.compareBoundaryPoints(Range.END_TO_END, range) !== 0) {
    return;
  }
  select(range);
}

function select(range) {
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

// Selects match `index` (counted from 1) and scrolls it into view; its neighbours are marked.
function showMatch(index) {
  const match = found.matches[index - 1];
  if (match === undefined || !found.model.holders[0].isConnected) return false;
  const range = rangeOf(found.model, match);
  unfold(range);
  select(range);
  markSoon(index - 1);
  bringIntoView(range, 3);
  return true;
}

// Reads the rows' text ahead of the first search, while the user types it.
function prepareFind() {
  const container = document.getElementById('preview-container');
  if (container !== null) modelOf(container);
}

// Searches the conversation for `text`, case-insensitively, and shows the first match;
// answers the number of matches.
function findText(text) {
  clearFind();
  window.getSelection().removeAllRanges();
  const container = document.getElementById('preview-container');
  // Only a conversation is searched, not what the preview shows before one is imported.
  if (text === '' || container === null || container.querySelector('.message-row') === null) return 0;
  const model = modelOf(container);
  const matches = [];
  const pattern = new RegExp(escapeForPattern(text), 'giu');
  for (let match = pattern.exec(model.text); match !== null; match = pattern.exec(model.text)) {
    matches.push([match.index, match.index + match[0].length]);
  }
  found = { matches, model };
  if (matches.length > 0) showMatch(1);
  return matches.length;
}

// The marks go; the match shown stays selected.
function clearFind() {
  found = { matches: [], model: null };
  if (typeof CSS.highlights === 'object') CSS.highlights.delete('quillmark-find');
}
