// Evaluated in the main frame's isolated world: the addresses its frame elements load, with
// same-origin descendants, and the number of its window's child frames (those in shadow
// trees included), to tell a sub-frame's navigation from the main frame's. For an empty
// document (about:) it lists apart the frames that are loading now: those whose element
// names an address (src, or srcdoc) that it has not finished loading (frame_watch keeps
// which have). A frame that loaded its about:blank or srcdoc long ago does not vouch for a
// request to blank the main frame, whoever sends it.
(() => {
  const found = [];
  const loading = [];
  const walk = (doc, depth) => {
    if (depth > 8) return;
    const view = doc.defaultView;
    const loaded = view && typeof view.zanvoFrameLoaded === 'function' ? view.zanvoFrameLoaded
                                                                       : () => false;
    for (const frame of doc.querySelectorAll('iframe, frame')) {
      if (frame.src) found.push(frame.src);
      if (frame.hasAttribute('srcdoc')) found.push('about:srcdoc');
      if (!loaded(frame)) {
        if (frame.hasAttribute('srcdoc')) {
          // The engine asks about an about:blank load of a new srcdoc frame first.
          loading.push('about:srcdoc', 'about:blank');
        } else if (frame.src) {
          loading.push(frame.src);
        }
      }
      try {
        const inner = frame.contentDocument;
        if (inner) {
          if (!inner.URL.startsWith('about:')) found.push(inner.URL);
          walk(inner, depth + 1);
        }
      } catch (_) {
      }
    }
  };
  walk(document, 0);
  return {addresses: found, loading, count: window.length};
})()
