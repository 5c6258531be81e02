// Loaded by every stand-in page. Reports what the page observes to the page's own server
// (POST /__report) and, in the top-level frame, runs the scripts that a scenario queues
// on the server (GET /__command), reporting each result. No part of this is in the shell.
(function () {
  var pageId = Math.random().toString(16).slice(2);
  var isTop = window.top === window;

  function report(kind, data) {
    var body = { kind: kind, page: pageId, href: location.href, top: isTop };
    for (var key in data || {}) body[key] = data[key];
    return fetch('/__report', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body), keepalive: true
    }).catch(function () {});
  }

  // What the page global looks like from here, without changing it.
  function describeGlobal() {
    var d = { type: typeof window.ZANVO_DESKTOP, has_own: Object.prototype.hasOwnProperty.call(window, 'ZANVO_DESKTOP') };
    if (d.type === 'object' && window.ZANVO_DESKTOP !== null) {
      var g = window.ZANVO_DESKTOP;
      d.json = JSON.stringify(g);
      d.keys = Object.getOwnPropertyNames(g);
      d.frozen = Object.isFrozen(g);
      var desc = Object.getOwnPropertyDescriptor(window, 'ZANVO_DESKTOP') || {};
      d.enumerable = !!desc.enumerable;
      d.writable = !!desc.writable;
      d.configurable = !!desc.configurable;
      d.in_keys = Object.keys(window).indexOf('ZANVO_DESKTOP') >= 0;
      var seen = false;
      for (var k in window) if (k === 'ZANVO_DESKTOP') seen = true;
      d.in_for_in = seen;
    }
    return d;
  }

  function errorText(e) {
    if (e && typeof e === 'object' && 'message' in e) return String(e.message);
    return String(e);
  }

  window.zanvoE2E = { report: report, describeGlobal: describeGlobal, pageId: pageId, errorText: errorText };

  // Reported before the page's own scripts run: what the platform's scripts left behind.
  report('start', { global: describeGlobal(), title: document.title });
  window.addEventListener('load', function () {
    report('load', { global: describeGlobal(), title: document.title });
    if (isTop) setTimeout(poll, 0);
  });
  window.addEventListener('unhandledrejection', function (event) {
    report('unhandled-rejection', { error: errorText(event.reason) });
  });

  var stopped = false;
  window.addEventListener('pagehide', function () {
    stopped = true;
    report('pagehide', {});
  });

  // Short polling: an answer that a leaving page can no longer read is at most one command,
  // which the harness sends again when no acknowledgement comes.
  function poll() {
    if (stopped) return;
    fetch('/__command?page=' + pageId, { cache: 'no-store' }).then(function (answer) {
      if (answer.status !== 200) { setTimeout(poll, 150); return; }
      return answer.json().then(run);
    }, function () { setTimeout(poll, 500); });
  }

  function run(command) {
    report('ack', { id: command.id });
    var fn;
    try {
      fn = new Function('e2e', 'return (async function () {\n' + command.js + '\n})();');
    } catch (e) {
      report('result', { id: command.id, ok: false, error: errorText(e) });
      setTimeout(poll, 0);
      return;
    }
    Promise.resolve().then(function () { return fn(window.zanvoE2E); }).then(
      function (value) { return report('result', { id: command.id, ok: true, value: value === undefined ? null : value }); },
      function (e) { return report('result', { id: command.id, ok: false, error: errorText(e) }); }
    ).then(function () { setTimeout(poll, 0); });
  }
})();
