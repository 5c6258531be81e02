// window.alert and window.confirm through the dialog page command.
(() => {
  'use strict';
  const ipc = window.__ZANVO_IPC__;
  if (!ipc) return;
  const text = (message) => (message === undefined ? '' : String(message));

  window.alert = function alert(message) {
    ipc.invoke('plugin:dialog|message', {message: text(message), kind: 'info'}).catch(() => {});
  };

  // Asynchronous: a native dialog cannot block the page, so the answer comes as a promise.
  window.confirm = async function confirm(message) {
    const answer = await ipc.invoke(
        'plugin:dialog|message', {message: text(message), kind: 'info', buttons: 'OkCancel'});
    return answer === 'Ok';
  };
})();
