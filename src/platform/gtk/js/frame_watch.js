// Runs in an isolated world in every frame. A trusted click on a link that sends the main
// frame somewhere (a link of the main document itself, or one targeting "_top", or "_parent"
// from a direct child) announces the address first, so the native side knows the navigation
// that follows is the main frame's before any request leaves. Pages cannot reach this world.
// The listener sits at the end of the click's way (the window, bubbling), so a click that
// the page cancels (a single-page router's link) announces nothing; the link's navigation
// itself only starts after every listener has run.
// It also keeps which of its document's frame elements have loaded what they now name, so
// that the frame probe tells a frame that is loading an empty document (about:) from one
// that has loaded it long ago.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zanvoFrame;
  if (!channel) return;
  const isTop = window.top === window;

  // What a frame element names: its src, and its srcdoc, which wins over the src.
  const named = (frame) =>
      JSON.stringify([frame.getAttribute('src'), frame.getAttribute('srcdoc')]);
  // Frame element -> what it names, since when, and whether it has loaded that. A frame put
  // in the document fires a load event for its initial empty document at once, before the
  // engine asks about its navigation to what it names (about:blank too); so an empty frame
  // has loaded at its second load event, a srcdoc frame once its own document is there, any
  // other at its first. Either way a frame counts as loaded a moment after its first load.
  const loads = new Map();
  const kMaxLoads = 512;
  const kSettleMs = 1000;
  // A frame's load event does not reach the window, but passes the document.
  document.addEventListener('load', (event) => {
    const frame = event.composedPath()[0];
    if (!frame || (frame.nodeName !== 'IFRAME' && frame.nodeName !== 'FRAME')) return;
    for (const known of loads.keys()) {
      if (!known.isConnected) loads.delete(known);
    }
    const name = named(frame);
    let entry = loads.get(frame);
    if (!entry || entry.name !== name) {
      if (loads.size >= kMaxLoads) loads.delete(loads.keys().next().value);
      entry = {name, at: performance.now(), count: 0, done: false};
      loads.set(frame, entry);
    }
    entry.count += 1;
    const doc = frame.contentDocument;
    if (frame.hasAttribute('srcdoc')) {
      entry.done = entry.done || !doc || doc.URL === 'about:srcdoc';
    } else if (!frame.src || String(frame.src).startsWith('about:')) {
      entry.done = entry.done || entry.count >= 2;
    } else {
      entry.done = true;
    }
  }, true);
  window.zanvoFrameLoaded = (frame) => {
    const entry = loads.get(frame);
    return !!entry && entry.name === named(frame) &&
           (entry.done || performance.now() - entry.at > kSettleMs);
  };
  const targetsTop = (target) => {
    const name = (target || '').toLowerCase();
    if (name === '_top') return true;
    if (name === '_parent') return window.parent === window.top;
    return isTop && (name === '' || name === '_self');
  };

  window.addEventListener('click', (event) => {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0 || event.ctrlKey ||
        event.shiftKey) {
      return;
    }
    for (const node of event.composedPath()) {
      if (node && (node.nodeName === 'A' || node.nodeName === 'AREA')) {
        if (node.href && targetsTop(node.getAttribute('target'))) {
          channel.postMessage(String(node.href));
        }
        return;
      }
    }
  });
})();
