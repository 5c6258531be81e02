// Runs in an isolated world in every sub-frame. A sub-frame that follows one of its own links
// announces the address first, so the native side can tell that navigation from one of the
// main frame's, which the web engine reports alike.
(() => {
  'use strict';
  if (window.top === window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zanvoFrame;
  if (!channel) return;
  const self = (target) => !target || target === '_self' || target === window.name;

  window.addEventListener('click', (event) => {
    if (event.button !== 0) return;
    for (const node of event.composedPath()) {
      if (node && node.nodeName === 'A') {
        if (node.href && self(node.target) && !event.ctrlKey && !event.shiftKey) {
          channel.postMessage(String(node.href));
        }
        return;
      }
    }
  }, true);
})();
