// Evaluated in the main frame's isolated world: the addresses its frame elements load, with
// same-origin descendants, and the number of its window's child frames (those in shadow
// trees included), to tell a sub-frame's navigation from the main frame's. A frame counts for
// an empty document (about:) only by its element's own src or srcdoc, never by the initial
// empty document every new frame starts with, so a frame elsewhere cannot pass off its
// request to blank the main frame as that frame's.
(() => {
  const found = [];
  const walk = (doc, depth) => {
    if (depth > 8) return;
    for (const frame of doc.querySelectorAll('iframe, frame')) {
      if (frame.src) found.push(frame.src);
      if (frame.hasAttribute('srcdoc')) found.push('about:srcdoc');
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
  return {addresses: found, count: window.length};
})()
