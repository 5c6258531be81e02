// Runs in the page's world of every frame, before the page's own scripts. The engine tells
// the native side only a dialog's text, not which frame called, so in a frame of a trusted
// origin alert, confirm and prompt seal their text with the window's key and the frame's
// origin before they call the engine, and print first hands in a pass sealed the same way.
// A file or colour input's chooser opened by showPicker(), or by click() on an input in no
// document, shows no click event to the isolated input helper, so these hand in a chooser
// pass first. No print pass is handed in while the page is being left, when the engine drops
// the print, so none is left over for another frame's print request.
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
  const later = window.setTimeout;
  const listen = window.addEventListener.bind(window);
  const nativeClick = HTMLElement.prototype.click;
  const nativeShowPicker = HTMLInputElement.prototype.showPicker;
  const isChooserInput = (element) => {
    if (!element || element.nodeName !== 'INPUT') return false;
    const type = String(element.type).toLowerCase();
    return type === 'file' || type === 'color';
  };
  let leaving = false;
  for (const type of ['beforeunload', 'pagehide', 'unload']) {
    listen(type, () => {
      leaving = true;
      later(() => { leaving = false; }, 0);
    }, true);
  }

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
    if (!leaving) handIn(seal(''));
    return apply(native.print, window, []);
  };
  HTMLElement.prototype.click = function click() {
    if (isChooserInput(this)) handIn(seal('chooser'));
    return apply(nativeClick, this, []);
  };
  if (nativeShowPicker) {
    HTMLInputElement.prototype.showPicker = function showPicker() {
      if (isChooserInput(this)) handIn(seal('chooser'));
      return apply(nativeShowPicker, this, []);
    };
  }
})();
