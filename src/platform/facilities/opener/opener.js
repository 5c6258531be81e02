// Hands link clicks that would open a new window to the opener's page command instead.
// Runs in the bubbling phase on window, so a click the page already cancelled is left alone.
(() => {
  'use strict';
  const ipc = window.__ZANVO_IPC__;
  if (!ipc) return;
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  function nearestLink(event) {
    for (const node of event.composedPath()) {
      if (node && node.nodeName === 'A') return node;
    }
    return null;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', {url: url.href}).catch(() => {});
  });
})();
