// Runs in an isolated world of every frame, where pages cannot reach it; what it posts on its
// channel no page can post or forge. It announces, with the frame's origin:
//  - the user's input (a pointer button or a key) in the frame, and the frame's loss of focus;
//  - the activation of a file or colour input of the frame's document: a click event on the
//    input, the user's or one a script made (click(), a label's click). The engine names no
//    frame when it asks for a chooser, but asks right after the activation, so the chooser
//    that follows is for this frame's element.
// Each document draws an identifier of its own, so one frame's loss of focus never takes
// another's input away.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zanvoInput;
  if (!channel) return;
  const frame = Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
  const origin = String(window.location.origin);
  const input = (event) => {
    if (event.isTrusted) channel.postMessage({frame, origin});
  };
  window.addEventListener('pointerdown', input, true);
  window.addEventListener('keydown', input, true);
  window.addEventListener('blur', (event) => {
    if (event.isTrusted && event.target === window) channel.postMessage({frame, origin: ''});
  });
  // First of all listeners, in the capture phase at the window: a page that stops the event
  // further down still has its input activated, and is announced all the same.
  window.addEventListener('click', (event) => {
    const target = event.composedPath()[0];
    if (!target || target.nodeName !== 'INPUT') return;
    const type = String(target.type).toLowerCase();
    if (type === 'file' || type === 'color') channel.postMessage({frame, origin, chooser: true});
  }, true);
})();
