// Runs in the app's own top frame before the page's script: publishes the
// page-side service object `window.quillmark` and routes new-window links to
// the system's default handler. Every member returns a promise that resolves
// with the host's result or rejects with a text saying what went wrong.
//
// The file is one function: the host calls it with the link policy's address
// prefixes (core/link_policy.h), which stays the one list of them.
(linkPrefixes) => {
  'use strict';

  const channel = window.webkit.messageHandlers.quillmark;

  // WebKit turns a posted string into UTF-8 by cutting it at the first lone
  // surrogate, and JSON.stringify escapes one as \udXXX, which a strict JSON
  // reader refuses. Replace lone surrogates with U+FFFD before anything
  // crosses, so the text after them survives. The same expression is the
  // page's own `toWellFormed` in src/index.html (the page also runs
  // without this script); the host's envelope repairs an escaped one that
  // still arrives (replaceLoneSurrogateEscapes in core/envelope.cpp).
  const toWellFormed = (text) => {
    if (typeof text.toWellFormed === 'function') return text.toWellFormed();
    return text.replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g, (unit) => (unit.length === 2 ? unit : '\ufffd'));
  };

  const errorText = (error) => (error instanceof Error ? error.message : String(error));

  const call = async (kind, name, args) => {
    const message = JSON.stringify({ kind, name, args: args ?? {} }, (key, value) =>
      typeof value === 'string' ? toWellFormed(value) : value);
    try {
      return await channel.postMessage(message);
    } catch (error) {
      throw errorText(error);
    }
  };

  const quillmark = Object.freeze({
    invoke: (command, args) => call('command', command, args),
    dialog: Object.freeze({
      save: (options) => call('service', 'saveDialog', options),
      message: (text, options) => call('service', 'messageBox', { text, title: options?.title }),
    }),
    fs: Object.freeze({
      writeTextFile: (path, text) => call('service', 'writeTextFile', { path, text }),
    }),
    shell: Object.freeze({
      open: (address) => call('service', 'openLink', { url: address }),
    }),
    library: Object.freeze({
      state: () => call('service', 'libraryState'),
      addFolder: () => call('service', 'libraryAddFolder'),
      excludeFolder: (folder) => call('service', 'libraryExcludeFolder', { folder }),
      removeFolder: (path) => call('service', 'libraryRemoveFolder', { path }),
      files: () => call('service', 'libraryFiles'),
      search: (query, options) =>
        call('service', 'librarySearch', { query, thinking: options?.thinking, limit: options?.limit }),
      open: (path) => call('service', 'libraryOpen', { path }),
    }),
  });
  Object.defineProperty(window, 'quillmark', { value: quillmark, enumerable: true });

  const opensNewWindow = (anchor) => {
    if (anchor.hasAttribute('target')) return anchor.getAttribute('target') === '_blank';
    const base = document.querySelector('base[target]');
    return base !== null && base.getAttribute('target') === '_blank';
  };

  // Capture phase on the window, so the decision is made before any handler
  // of the page. A refused address rejects the promise and nothing is shown.
  window.addEventListener(
    'click',
    (event) => {
      const anchor = event.target instanceof Element ? event.target.closest('a') : null;
      if (!(anchor instanceof HTMLAnchorElement)) return;
      const address = anchor.href;
      if (!linkPrefixes.some((prefix) => address.startsWith(prefix)) || !opensNewWindow(anchor)) return;
      event.preventDefault();
      quillmark.shell.open(address);
    },
    true,
  );
}
