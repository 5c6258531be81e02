// window.Notification backed by the notification page commands.
(() => {
  'use strict';
  const ipc = window.__ZANVO_IPC__;
  if (!ipc) return;

  // "default" until the first answer arrives; then whatever the native side says.
  let permission = 'default';
  const toPermission = (granted) =>
      granted === true ? 'granted' : granted === false ? 'denied' : 'default';
  ipc.invoke('plugin:notification|is_permission_granted')
      .then((granted) => { permission = toPermission(granted); }, () => {});

  class Notification extends EventTarget {
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError('Notification: a title is required');
      const opts = options && typeof options === 'object' ? options : {};
      this.title = String(title);
      this.body = opts.body === undefined ? '' : String(opts.body);
      this.icon = opts.icon === undefined ? '' : String(opts.icon);
      this.tag = opts.tag === undefined ? '' : String(opts.tag);
      this.data = opts.data === undefined ? null : opts.data;
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      const sent = {...opts, title: this.title};
      if (opts.body !== undefined) sent.body = this.body;
      if (opts.icon !== undefined) sent.icon = this.icon;
      ipc.invoke('plugin:notification|notify', {options: sent}).then(
          () => this.#fire('show'), () => this.#fire('error'));
    }

    #fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }

    close() {}

    static get permission() {
      return permission;
    }

    static async requestPermission(callback) {
      let answer;
      try {
        answer = String(await ipc.invoke('plugin:notification|request_permission'));
      } catch (_) {
        answer = 'denied';
      }
      if (answer === 'granted' || answer === 'denied' || answer === 'default') permission = answer;
      if (typeof callback === 'function') callback(answer);
      return answer;
    }
  }
  Object.defineProperty(Notification, 'maxActions', {value: 0});

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();
