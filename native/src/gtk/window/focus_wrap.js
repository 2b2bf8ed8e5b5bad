// Runs in a script world of the host's own, beside the page: Tab from the
// page's last focusable element comes back to its first, Shift+Tab from the
// first goes to the last, instead of WebKit handing the focus out of the page.
// The host hears of each wrap (to put the find bar in the round while it is
// open) and calls focusPageEdge when the focus comes into the view from the bar.
'use strict';

// The elements Tab stops at, in document order (the page sets no positive
// tabindex). Rows the page has not drawn yet (content-visibility) count, as
// they do for Tab.
const tabStops = () =>
  document.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex], [contenteditable]');

const isTabStop = (element) =>
  element.tabIndex >= 0 &&
  !element.disabled &&
  element.closest('[inert]') === null &&
  (element.localName !== 'summary' || element.parentElement.firstElementChild === element) &&
  element.getClientRects().length > 0 &&
  getComputedStyle(element).visibility === 'visible';

const pageEdge = (last) => {
  const stops = tabStops();
  for (let i = 0; i < stops.length; i++) {
    const element = stops[last ? stops.length - 1 - i : i];
    if (isTabStop(element)) return element;
  }
  return null;
};

const focusPageEdge = (last) => pageEdge(last)?.focus();

window.addEventListener(
  'keydown',
  (event) => {
    // WebKitGTK gives Shift+Tab (GDK's ISO_Left_Tab) the key "Unidentified".
    if (event.code !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
    const backwards = event.shiftKey;
    const edge = pageEdge(!backwards);
    if (edge === null || document.activeElement !== edge) return;
    event.preventDefault();
    focusPageEdge(backwards);
    window.webkit.messageHandlers.focusWrapped.postMessage(backwards);
  },
  true,
);
