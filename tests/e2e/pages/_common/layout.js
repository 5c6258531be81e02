// Loaded by the pages that the demo's tour walks through. Once the page has been painted, it
// reports where its tour elements are (elements with an id and a data-tour attribute), so the
// demo can click them as a user would, from outside, without asking the page anything; and the
// text it shows in elements with an id and a data-shown attribute, so that the demo's captions
// can say what the pictures show.
(function () {
  function reportLayout() {
    if (!window.zanvoE2E || window.top !== window) return;
    var boxes = {};
    document.querySelectorAll('[data-tour][id]').forEach(function (element) {
      var r = element.getBoundingClientRect();
      boxes[element.id] = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    var shown = {};
    document.querySelectorAll('[data-shown][id]').forEach(function (element) {
      shown[element.id] = element.textContent;
    });
    window.zanvoE2E.report('layout', { boxes: boxes, shown: shown, width: innerWidth,
                                       height: innerHeight });
  }
  window.addEventListener('load', function () {
    requestAnimationFrame(function () { requestAnimationFrame(reportLayout); });
  });
})();
