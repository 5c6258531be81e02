// Runs in the page's world of every frame, before the page's own scripts. The engine tells
// the native side only a dialog's text, not which frame called, so in a frame of a trusted
// origin alert, confirm and prompt seal their text with the window's key and the frame's
// origin before they call the engine, and print first hands in a pass sealed the same way.
// Frames of any other origin never see the key: this script returns before it holds it, and
// their dialogs, unsealed, are answered as cancelled, their print requests dropped.
// The native side fills in the trusted origins and the key.
(() => {
  'use strict';
  const trusted = @ORIGINS@;
  const origin = String(window.location.origin);
  if (!trusted.includes(origin)) return;
  const key = '@KEY@';
  const apply = Reflect.apply;
  const seal = (text) => key + '\n' + origin + '\n' + text;
  const native = {
    alert: window.alert,
    confirm: window.confirm,
    prompt: window.prompt,
    print: window.print,
  };
  const handlers = window.webkit && window.webkit.messageHandlers;
  const printChannel = handlers && handlers.zanvoPrint;
  const handIn = printChannel ? printChannel.postMessage.bind(printChannel) : () => {};

  // As the engine's own: no argument is the empty text, anything else its string.
  window.alert = function alert(message = '') {
    return apply(native.alert, window, [seal(String(message))]);
  };
  window.confirm = function confirm(message = '') {
    return apply(native.confirm, window, [seal(String(message))]);
  };
  window.prompt = function prompt(message = '', defaultText = '') {
    return apply(native.prompt, window, [seal(String(message)), String(defaultText)]);
  };
  window.print = function print() {
    handIn(seal(''));
    return apply(native.print, window, []);
  };
})();
