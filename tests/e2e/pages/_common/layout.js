// Loaded by the pages that the demo's tour walks through. Once the page has been painted, it
// reports where its tour elements are (elements with an id and a data-tour attribute), so the
// demo can click them as a user would, from outside, without asking the page anything.
(function () {
  function reportLayout() {
    if (!window.zanvoE2E || window.top !== window) return;
    var boxes = {};
    document.querySelectorAll('[data-tour][id]').forEach(function (element) {
      var r = element.getBoundingClientRect();
      boxes[element.id] = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    window.zanvoE2E.report('layout', { boxes: boxes, width: innerWidth, height: innerHeight });
  }
  window.addEventListener('load', function () {
    requestAnimationFrame(function () { requestAnimationFrame(reportLayout); });
  });
})();
