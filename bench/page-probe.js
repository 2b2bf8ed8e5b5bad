// Measuring code put into the reader page by both benchmark drivers (Chromium and the
// WebKitGTK host), so that both engines run exactly the same measurements. It reads the
// page's own top-level functions and state by name and changes none of them.
//
// Installed by evaluating this file as a script after the probes the tests share
// (tests/page-probes.js, quillmarkProbe); everything lives under
// `globalThis.quillmarkBench`. Every measuring function returns plain JSON values.
(() => {
  const MEGABYTE = 1024 * 1024;

  // The page's functions and state are its top-level declarations, looked up when a
  // measurement runs, so that builders the page gains later are measured without changing
  // this file; a missing function yields null, shown as "n/a".
  /* global extractDialogues, parseMiniMarkdown, buildMarkdownDocument, buildOfflineDocument,
     offlinePartsStyle, setReadingMode, readingMode, previewMarkup, previewMarkupAside, parsedData, originalFileName */
  function pageFunction(name) {
    const found = {
      extractDialogues: typeof extractDialogues === 'function' ? extractDialogues : null,
      parseMiniMarkdown: typeof parseMiniMarkdown === 'function' ? parseMiniMarkdown : null,
      buildMarkdownDocument: typeof buildMarkdownDocument === 'function' ? buildMarkdownDocument : null,
      buildOfflineDocument: typeof buildOfflineDocument === 'function' ? buildOfflineDocument : null,
      offlinePartsStyle: typeof offlinePartsStyle === 'function' ? offlinePartsStyle : null,
      setReadingMode: typeof setReadingMode === 'function' ? setReadingMode : null,
      readingMode: typeof readingMode === 'function' ? readingMode : null,
    };
    return found[name];
  }

  // The preview's reading mode, 'raw' (as written) or 'typeset', as its switch sets it; the
  // page remembers it, so every run sets the one it measures. Null where the page has none.
  function chooseReadingMode(mode) {
    const set = pageFunction('setReadingMode');
    return set === null ? null : set(mode);
  }

  function pageState() {
    return { parsedData, fileName: originalFileName };
  }

  // Resolves after the next frame has been drawn: a requestAnimationFrame callback runs
  // just before the frame's style, layout and paint, and a message posted from it is
  // handled once that rendering is done.
  function afterNextFrame() {
    return new Promise(resolve => {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(null);
      });
    });
  }

  // A file input of the benchmark's own, given the same file as the page's input, so the
  // floor reads the very same File without starting an import.
  function floorInput() {
    let input = document.getElementById('bench-floor-input');
    if (input === null) {
      input = document.createElement('input');
      input.type = 'file';
      input.id = 'bench-floor-input';
      input.style.display = 'none';
      document.body.appendChild(input);
    }
    return input;
  }

  // Clicks the benchmark's input, whose file chooser the WebKitGTK host answers, and
  // settles once the file has arrived.
  function chooseFloorFile() {
    const input = floorInput();
    const arrived = new Promise(resolve => input.addEventListener('change', () => resolve(true), { once: true }));
    input.click();
    return arrived;
  }

  function chosenFile(input) {
    if (input.files.length === 0) throw new Error(`no file chosen in #${input.id}`);
    return input.files[0];
  }

  // The floor: reading the whole file as text and parsing it, nothing else.
  async function measureFloor() {
    const file = chosenFile(floorInput());
    const start = performance.now();
    const text = await file.text();
    const root = JSON.parse(text);
    const ms = performance.now() - start;
    return { ms, bytes: file.size, parsed: root !== null };
  }

  let importDone = null;
  let framesSinceImport = null;

  // Watches the next import: its clock starts when the page's file input reports the
  // chosen file (a capturing listener runs before the page's own) and stops once the
  // status box shows the outcome and the frame after it, the first rows, has been drawn.
  function armImport() {
    const fileInput = document.getElementById('file-input');
    let started = null;
    const onChange = event => {
      if (event.target === fileInput && started === null) started = performance.now();
    };
    window.addEventListener('change', onChange, true);
    let shown = null;
    importDone = quillmarkProbe.importEnd(() => {
      shown = performance.now();
      framesSinceImport = watchFrames();
    }).then(async text => {
      window.removeEventListener('change', onChange, true);
      const drawn = await afterNextFrame();
      return { ms: drawn - started, statusMs: shown - started, status: text, ok: text.startsWith('✅'), rows: quillmarkProbe.rows().length };
    });
    return true;
  }

  function nextFrame() {
    return new Promise(resolve => requestAnimationFrame(resolve));
  }

  function scrollPreview(top) {
    document.getElementById('preview-container').scrollTo({ top, behavior: 'instant' });
  }

  // Every time between two drawn frames from now until stop() is called, as [from, to].
  function watchFrames() {
    const frames = { gaps: [], stopped: false, stop: () => { frames.stopped = true; } };
    let last = null;
    const tick = now => {
      if (frames.stopped) return;
      if (last !== null) frames.gaps.push([last, now]);
      last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return frames;
  }

  // The longest gap and the 99th percentile's, leaving out those across `apart` ([from, to]).
  function frameFigures(gaps, apart = null) {
    const lengths = gaps.filter(([from, to]) => apart === null || to < apart[0] || from > apart[1])
      .map(([from, to]) => to - from).sort((a, b) => a - b);
    if (lengths.length === 0) return { longestFrameMs: 0, p99FrameMs: 0, frames: 0 };
    return {
      longestFrameMs: lengths[lengths.length - 1],
      p99FrameMs: lengths[Math.min(lengths.length - 1, Math.ceil(lengths.length * 0.99) - 1)],
      frames: lengths.length,
    };
  }

  // Scrolling through the preview from top to bottom one screen a step, each step in its own
  // frame, and the longest frame from the import's status showing to the last step. A big
  // preview is millions of pixels high, so the steps start at STEP_SAMPLES places spread from
  // top to bottom, each a jump and then a screen further. A page slow enough to need more
  // than `limitMs` for them all is cut off there, and its longest frame so far is what it shows.
  const STEP_SAMPLES = 100;
  async function measureScroll(limitMs = 60_000) {
    const preview = document.getElementById('preview-container');
    const frames = framesSinceImport || watchFrames();
    framesSinceImport = null;
    const start = performance.now();
    for (let sample = 0; sample < STEP_SAMPLES && performance.now() - start < limitMs; sample++) {
      const bottom = preview.scrollHeight - preview.clientHeight;
      for (const top of [bottom * sample / STEP_SAMPLES, bottom * sample / STEP_SAMPLES + preview.clientHeight]) {
        scrollPreview(top);
        await nextFrame();
      }
    }
    await nextFrame();
    frames.stop();
    return { ...frameFigures(frames.gaps), height: preview.scrollHeight };
  }

  // Resolves with the time the frame was drawn in which `drawn()` first held, looked at
  // in each frame's requestAnimationFrame (just before that frame's layout and paint, after
  // the scroll events and the page's own callbacks asked for earlier), or null once
  // `limitMs` has passed since `start`.
  function frameWhen(drawn, start, limitMs) {
    return new Promise(resolve => {
      const look = () => {
        if (drawn()) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now());
          channel.port2.postMessage(null);
        } else if (performance.now() - start > limitMs) resolve(null);
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
  }

  // One End (or Home) key event from the top (or the bottom), until the frame that shows the
  // last (or first) message has been drawn; null after `limitMs`. The page handles the key
  // on the document, where a key pressed over the preview arrives.
  async function measureEdgeKey(key, limitMs = 10_000) {
    const preview = document.getElementById('preview-container');
    scrollPreview(key === 'End' ? 0 : preview.scrollHeight);
    await afterNextFrame();
    const start = performance.now();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    const drawn = await frameWhen(() => quillmarkProbe.edgeInView(key === 'End' ? 'end' : 'start'), start, limitMs);
    return { ms: drawn === null ? null : drawn - start };
  }

  // A row drawn across the middle of the view; rows are 32 px apart, so a middle that falls
  // in that margin counts for the row below it. Rows are in order, so a binary search finds
  // the first that ends at or below the middle.
  const ROW_GAP_PX = 32;
  function rowAcrossMiddle() {
    const view = document.getElementById('preview-container').getBoundingClientRect();
    const middle = (view.top + view.bottom) / 2;
    if (quillmarkProbe.spacers().some(spacer => {
      const box = spacer.getBoundingClientRect();
      return box.top <= middle && box.bottom >= middle;
    })) return false;
    const rows = quillmarkProbe.rows();
    let low = 0;
    let high = rows.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (rows[mid].getBoundingClientRect().bottom + ROW_GAP_PX < middle) low = mid + 1;
      else high = mid;
    }
    return low < rows.length && rows[low].getBoundingClientRect().top <= middle;
  }

  // From the top, the preview's scroll position set to half its range at once, as dragging the
  // scroll bar's thumb there does, until a row is drawn across the middle of the view.
  async function measureThumbDrag(limitMs = 10_000) {
    const preview = document.getElementById('preview-container');
    scrollPreview(0);
    await afterNextFrame();
    const start = performance.now();
    scrollPreview((preview.scrollHeight - preview.clientHeight) / 2);
    const drawn = await frameWhen(rowAcrossMiddle, start, limitMs);
    return { ms: drawn === null ? null : drawn - start };
  }

  // Select All + Copy. Where the driver presses the keys (Chromium), armCopy() puts the caret
  // in the preview, as a click there does, and waitForCopy() says how long it was from Ctrl+A
  // to the frame after the copy event was handled. Where it cannot (WebKitGTK),
  // selectAllAndCopy() runs the same two commands itself. Both watch the frames meanwhile:
  // the copy event's own handling, the hand-off to the clipboard, is the one frame allowed to
  // be long, and is left out of the longest frame.
  let copyDone = null;
  function watchCopyEvent() {
    const copy = { from: null, to: null };
    window.addEventListener('copy', () => { copy.from = performance.now(); }, { capture: true, once: true });
    // On the window, bubbling: after the page's own handler on the document.
    window.addEventListener('copy', () => { copy.to = performance.now(); }, { once: true });
    return copy;
  }

  function copyFigures(start, drawn, copy, frames) {
    frames.stop();
    const { longestFrameMs } = frameFigures(frames.gaps, [copy.from, copy.to]);
    return { ms: drawn - start, untilCopyEventMs: copy.from - start, handOffMs: copy.to - copy.from, longestFrameMs };
  }

  function armCopy() {
    placeCaretInPreview();
    let pressed = null;
    const frames = watchFrames();
    const copy = watchCopyEvent();
    const onKey = event => {
      if (pressed === null && (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') pressed = performance.now();
    };
    window.addEventListener('keydown', onKey, true);
    copyDone = new Promise(resolve => {
      window.addEventListener('copy', () => {
        window.removeEventListener('keydown', onKey, true);
        afterNextFrame().then(drawn => resolve(pressed === null ? { ms: null } : copyFigures(pressed, drawn, copy, frames)));
      }, { once: true });
    });
    return true;
  }

  function waitForCopy() {
    if (copyDone === null) throw new Error('armCopy was not called');
    const done = copyDone;
    copyDone = null;
    return done;
  }

  function placeCaretInPreview() {
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    window.getSelection().collapse(document.getElementById('preview-container'), 0);
  }

  async function selectAllAndCopy() {
    placeCaretInPreview();
    const frames = watchFrames();
    const copy = watchCopyEvent();
    const start = performance.now();
    document.execCommand('selectAll');
    const selected = performance.now();
    const copied = document.execCommand('copy');
    return { ...copyFigures(start, await afterNextFrame(), copy, frames), selectAllMs: selected - start, copied };
  }

  // What a page function returned, without its long lists.
  function summary(value) {
    if (value === null || typeof value !== 'object') return value === undefined ? null : value;
    if (Array.isArray(value)) return { length: value.length };
    return Object.fromEntries(Object.entries(value).filter(([, member]) => member === null || typeof member !== 'object'));
  }

  // The page's find over the whole conversation, where it has one: the call, then the frame
  // after it, which shows the first match.
  /* global findInConversation */
  async function measureFindInConversation(text) {
    if (typeof findInConversation !== 'function') return null;
    const start = performance.now();
    const found = await findInConversation(text);
    const drawn = await afterNextFrame();
    return { ms: drawn - start, found: summary(found) };
  }

  function waitForImport() {
    if (importDone === null) throw new Error('armImport was not called');
    const done = importDone;
    importDone = null;
    return done;
  }

  // The page's real drop zone, as a click on it would do: it opens the file chooser
  // that the driver answers.
  function clickDropZone() {
    document.getElementById('drop-zone').click();
    return true;
  }

  // extractDialogues alone, on a fresh parse of the file the page imported.
  async function measureExtract() {
    const extract = pageFunction('extractDialogues');
    if (extract === null) return null;
    const text = await chosenFile(document.getElementById('file-input')).text();
    const root = JSON.parse(text);
    const start = performance.now();
    const parsedData = extract(root);
    return { ms: performance.now() - start, entries: parsedData.length };
  }

  function measureMarkdownDocument() {
    const build = pageFunction('buildMarkdownDocument');
    if (build === null) return null;
    const { parsedData, fileName } = pageState();
    const start = performance.now();
    const documentText = build(parsedData, { fileName });
    return { ms: performance.now() - start, length: documentText.length };
  }

  // From the rendered preview, as the export does it: the style element's text, the
  // preview's serialised markup, the style its parts and the reading mode need, then the
  // document around them. Where the page builds the rows aside, the clock runs until they
  // are all there.
  async function measureOfflineDocument() {
    const build = pageFunction('buildOfflineDocument');
    if (build === null) return null;
    const { parsedData, fileName } = pageState();
    const partsStyle = pageFunction('offlinePartsStyle');
    const mode = pageFunction('readingMode');
    const start = performance.now();
    const styleText = document.querySelector('style').textContent;
    // The page's own reading of its rows where it has one (the rows may sit in blocks).
    let markup;
    if (typeof previewMarkupAside === 'function') markup = await previewMarkupAside();
    else if (typeof previewMarkup === 'function') markup = previewMarkup();
    else markup = document.getElementById('preview-container').innerHTML;
    const partsStyleText = partsStyle === null ? '' : partsStyle(parsedData, markup, mode !== null && mode() === 'typeset');
    const documentText = build(markup, { fileName, styleText, partsStyleText });
    return { ms: performance.now() - start, length: documentText.length };
  }

  // parseMiniMarkdown over every text and thought of the imported conversation.
  function measureMarkdownRealistic() {
    const parse = pageFunction('parseMiniMarkdown');
    if (parse === null) return null;
    const texts = [];
    for (const entry of pageState().parsedData) texts.push(entry.text, entry.thought);
    let characters = 0;
    for (const text of texts) characters += text.length;
    const start = performance.now();
    let output = 0;
    for (const text of texts) output += parse(text).length;
    const ms = performance.now() - start;
    return { ms, megabytes: characters / MEGABYTE, perSecond: characters / MEGABYTE / (ms / 1000), output };
  }

  function makeRandom(seed) {
    // mulberry32, as in the archive generator.
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  // Text that stresses every rule at once: a fence left open at the start, thousands of
  // tiny fenced blocks (one placeholder each), markers that open and never close, crossed
  // bold and inline code, escapes, carriage returns and long lines. No digits, so nothing
  // in it reads as a block placeholder. The same seed gives the same text at every size,
  // so 2 and 20 MB differ only in length.
  function adversarialText(megabytes, seed = 7) {
    const random = makeRandom(seed);
    const tokens = ['```js\nx```', '```\n```', '`c`', '**b**', '***e***', '**`x**`', '`**y`**',
      '\n', '\n\n', '\r\n', '&', '<', '>', '&amp;', '**', '`', '``', '*', ' ', ' ', 'word', '中文',
      '__CODE_BLOCK_', '__', 'a'.repeat(200)];
    const target = Math.round(megabytes * MEGABYTE);
    const pieces = ['``` open\n'];
    let length = pieces[0].length;
    while (length < target) {
      const run = [];
      for (let i = 0; i < 4096; i++) run.push(tokens[Math.floor(random() * tokens.length)]);
      const piece = run.join('');
      pieces.push(piece);
      length += piece.length;
    }
    return pieces.join('').slice(0, target);
  }

  // The median of three parses of the same text: a single parse of 2 MB is short enough
  // for one collection or one busy moment of the machine to double it.
  function measureMarkdownAdversarial(megabytes) {
    const parse = pageFunction('parseMiniMarkdown');
    if (parse === null) return null;
    // Warmed up first, so the smaller size is not charged with compiling the parser.
    parse(adversarialText(0.0625, 11));
    const text = adversarialText(megabytes);
    const times = [];
    let output = 0;
    for (let i = 0; i < 3; i++) {
      // Where the engine lets the page collect (Chromium with --expose-gc), the garbage of
      // the previous parse is not charged to this one.
      if (typeof globalThis.gc === 'function') globalThis.gc();
      const start = performance.now();
      output = parse(text).length;
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return { ms: times[1], times, characters: text.length, output };
  }

  /* global showView, libraryView, libraryState */
  // The library view opened as its button opens it, until its list of `archives` entries
  // is drawn and the host's refresh at start has ended; null after `limitMs`.
  async function openLibrary(archives, limitMs = 60_000) {
    if (typeof showView !== 'function') return null;
    const start = performance.now();
    showView('library');
    const drawn = await frameWhen(() => libraryView.entries.length === archives && libraryState !== null
      && libraryState.indexing.state === 'idle' && libraryView.space.querySelector('.library-entry') !== null, start, limitMs);
    return drawn === null ? null : { ms: drawn - start, entries: libraryView.entries.length };
  }

  // `words` typed into the library's search box, then Enter: from that key until the frame
  // that shows its results has been drawn; null after `limitMs`.
  async function measureLibrarySearch(words, limitMs = 30_000) {
    const box = libraryView.search;
    box.focus();
    box.value = words;
    await afterNextFrame();
    const start = performance.now();
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    const drawn = await frameWhen(() => libraryView.query === words && libraryView.results.childElementCount > 0, start, limitMs);
    const conversations = libraryView.results.querySelectorAll('.library-group').length;
    return drawn === null ? null : { ms: drawn - start, conversations, hits: libraryView.hits.length };
  }

  globalThis.quillmarkBench = {
    openLibrary,
    measureLibrarySearch,
    floorInput: () => floorInput().id,
    chooseFloorFile,
    measureFloor,
    armImport,
    waitForImport,
    clickDropZone,
    measureExtract,
    measureMarkdownDocument,
    measureOfflineDocument,
    measureMarkdownRealistic,
    measureMarkdownAdversarial,
    measureScroll,
    measureEdgeKey,
    measureThumbDrag,
    armCopy,
    waitForCopy,
    selectAllAndCopy,
    clearSelection: () => { window.getSelection().removeAllRanges(); return true; },
    measureFindInConversation,
    afterNextFrame,
    setReadingMode: chooseReadingMode,
  };
  return true;
})();
