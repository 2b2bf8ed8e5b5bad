// Probes put into the reader page by every driver that looks into it: the page tests
// (Chromium), the native tests and packaging tests (WebKitGTK) and the benchmark (both), so
// that "the last message is in view" or "the import has ended" means the same in each.
//
// Evaluated as a script, before or after the page's own; everything lives under
// `globalThis.quillmarkProbe`, finds the page's elements when called and changes none of
// them, except saveStep(), which wraps the page's download for as long as it runs.
(() => {
  function preview() {
    return document.getElementById('preview-container');
  }

  // The preview's rows, wherever inside the preview the page keeps them; a live list.
  function rows() {
    return preview().getElementsByClassName('message-row');
  }

  // Resolves after `count` frames have begun.
  async function frames(count = 1) {
    for (let frame = 0; frame < count; frame++) await new Promise(resolve => requestAnimationFrame(resolve));
  }

  // A spacer stands for rows not built; one of no height stands for none.
  function spacers() {
    return Array.from(preview().getElementsByClassName('preview-spacer'))
      .filter(spacer => spacer.getBoundingClientRect().height > 0);
  }

  // Whether the conversation's first message starts ('start') or its last one ends ('end')
  // inside the preview's visible box: the row at that edge of the built rows is in view, and
  // no spacer lies beyond it, so it is the conversation's first or last. A message may be
  // taller than the view, so only its own edge is asked for.
  function edgeInView(edge) {
    const built = rows();
    if (built.length === 0) return false;
    const row = edge === 'end' ? built[built.length - 1] : built[0];
    const view = preview().getBoundingClientRect();
    const box = row.getBoundingClientRect();
    const y = edge === 'end' ? box.bottom : box.top;
    if (y < view.top - 1 || y > view.bottom + 1) return false;
    const beyond = edge === 'end' ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING;
    return !spacers().some(spacer => row.compareDocumentPosition(spacer) & beyond);
  }

  function edges() {
    return { rows: rows().length, firstInside: edgeInView('start'), lastInside: edgeInView('end') };
  }

  // Resolves with the status an import ends on, once the status box stops showing "🔄".
  // `onEnd(text)` runs in the very task that shows it, before the page has had a frame to
  // do more. Call it before the import starts.
  function importEnd(onEnd = () => {}) {
    const box = document.getElementById('status-box');
    return new Promise((resolve, reject) => {
      const observer = new MutationObserver(() => {
        const text = box.textContent;
        if (text.startsWith('🔄')) return;
        observer.disconnect();
        try {
          onEnd(text);
          resolve(text);
        } catch (error) {
          reject(error);
        }
      });
      observer.observe(box, { childList: true, characterData: true, subtree: true });
    });
  }

  // Runs `act` (a click on an export button, say) and resolves once the page's save step it
  // starts is over, with the document the page handed to that step.
  /* global download */
  async function saveStep(act) {
    const original = download;
    let handed = null;
    let finish;
    const finished = new Promise(resolve => { finish = resolve; });
    window.download = async (text, ...rest) => {
      handed = text;
      try {
        return await original(text, ...rest);
      } finally {
        finish();
      }
    };
    try {
      await act();
      await finished;
    } finally {
      window.download = original;
    }
    return handed;
  }

  globalThis.quillmarkProbe = { rows, frames, spacers, edgeInView, edges, importEnd, saveStep };
})();
