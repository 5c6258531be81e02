// Runs in an isolated world of every frame, where pages cannot reach it. The user's input (a
// pointer button or a key) in a frame is announced with the frame's origin, and a frame that
// loses the focus says so; a file chooser, colour chooser or print request that follows is
// taken to be the frame's with the user's input, since the engine tells nothing of who asked.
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
})();
