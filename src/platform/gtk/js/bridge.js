// The page-command bridge, injected before every other script of the main frame.
// __ZANVO_IPC__.invoke(cmd, args) sends one message to the native side and returns a promise
// that the native answer settles: resolved with the command's value, or rejected with the
// error text. The channel key is filled in per window by the native side.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__ZANVO_IPC__')) return;
  const key = '@KEY@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zanvoIpc;
  // Taken now, before the page's own scripts can replace anything.
  const post = channel ? channel.postMessage.bind(channel) : null;
  const reject = (reason) => Promise.reject(String(reason));

  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return reject('the command must be a string');
    if (!post) return reject('the native bridge is not available');
    let sent;
    try {
      sent = post({key, cmd, args: args === undefined ? {} : args});
    } catch (error) {
      return reject(error && error.message ? error.message : error);
    }
    return Promise.resolve(sent).catch((error) => {
      throw error instanceof Error ? error.message : String(error);
    });
  }

  Object.defineProperty(window, '__ZANVO_IPC__', {
    value: Object.freeze({invoke}),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
