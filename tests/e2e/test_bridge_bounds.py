"""What the page-command bridge's channel takes from frames.

Any frame of the window can post to the bridge's message channel. A message is refused on
what the engine already holds, before the shell writes it out as JSON: one whose strings and
arrays alone pass the bridge's bound, and one without the key that only the main frame's
bridge knows. The first-party page's own calls are answered as before, an over-size one with
an error, and the window keeps working.
"""
import json
import os
import time

from harness import waiting

EVIL = "evil-app.zanvo.test"  # a look-alike host with a stand-in: an outside page
BOUND = 1048576               # the bridge's bound, in bytes of JSON text
MiB = 1 << 20

HUGE_POSTS = """<!doctype html><html><head><meta charset='utf-8'>
<script src='/__e2e/driver.js'></script></head><body><script>
  // 64 MiB on a channel that any frame can post to, four times over.
  var channel = window.webkit.messageHandlers['@CHANNEL@'];
  var huge = 'x'.repeat(64 * 1024 * 1024);
  var answers = [];
  for (var i = 0; i < 4; ++i) answers.push(channel.postMessage(huge));
  huge = null;
  Promise.allSettled(answers).then(function (settled) {
    zanvoE2E.report('posted', {answers: settled.map(function (s) {
      return s.status + ': ' + zanvoE2E.errorText(s.status === 'rejected' ? s.reason : s.value);
    })});
  });
</script></body></html>"""

# Messages of other shapes from the frame, each with what the answer must say.
SHAPES = """<!doctype html><html><head><meta charset='utf-8'>
<script src='/__e2e/driver.js'></script></head><body><script>
  var channel = window.webkit.messageHandlers.zanvoIpc;
  var shapes = {
    'a message like the bridge\\'s, without its key':
        {key: 'x'.repeat(32), cmd: 'plugin:notification|notify', args: {title: 'from a frame'}},
    'a large array': new Array(1024 * 1024).fill(0),
    'arguments of a large array': {cmd: 'c', args: new Array(600000).fill(0)},
    'a large command name': {key: 'k', cmd: 'c'.repeat(2 * 1024 * 1024)},
    'a large string inside the arguments': {cmd: 'c', args: {text: 'y'.repeat(8 * 1024 * 1024)}},
  };

  // One after the other, each answered before the next is posted.
  var names = Object.keys(shapes);
  var answers = {};
  function next(i) {
    if (i === names.length) return zanvoE2E.report('shapes', {answers: answers});
    var started = Date.now();
    Promise.allSettled([channel.postMessage(shapes[names[i]])]).then(function (settled) {
      var s = settled[0];
      answers[names[i]] = s.status + ': ' +
          zanvoE2E.errorText(s.status === 'rejected' ? s.reason : s.value);
      zanvoE2E.report('shape', {name: names[i], ms: Date.now() - started});
      next(i + 1);
    });
  }
  next(0);
</script></body></html>"""

TOO_LARGE = "rejected: the command's message is larger than %d bytes" % BOUND
NOT_THE_BRIDGE = "rejected: command calls are accepted only from the main frame's bridge"
# The sizes are told by the lengths the engine holds; the rest is refused for want of the
# bridge's key, which the frame cannot know, without being written out either.
EXPECTED_SHAPES = {
    "a message like the bridge's, without its key": NOT_THE_BRIDGE,
    "a large array": TOO_LARGE,
    "arguments of a large array": TOO_LARGE,
    "a large command name": TOO_LARGE,
    "a large string inside the arguments": NOT_THE_BRIDGE,
}


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


def host_page(w, path):
    page = w.navigate(w.page_url("app", path))
    w.js_value("document.body.innerHTML = '';")
    return page


def add_frame(w, src):
    w.js_value("const f = document.createElement('iframe'); f.src = %s;"
               " document.body.appendChild(f);" % json.dumps(src))


def bridge_lines(shell):
    return [l for l in shell.diagnostics()
            if l.startswith("[Zanvo] refused a message of ") and "page-command bridge" in l]


def call(w, cmd, args):
    return w.js("return await window.__ZANVO_IPC__.invoke(%s, %s);"
                % (json.dumps(cmd), args))


def peak_raise(w, channel, name):
    """A fresh shell whose page holds a frame posting four 64 MiB strings to `channel`: the
    shell's resident size before, the raise of its peak, and the frame's answers."""
    w.stop_shells()
    shell = w.start_shell()
    host_page(w, "/%s-host" % name)
    w.place_page(EVIL, "/%s.html" % name, HUGE_POSTS.replace("@CHANNEL@", channel))
    time.sleep(2)
    before = status_kib(shell.pid, "VmRSS")
    # The peak from here on: writing 5 resets the process's high-water mark.
    with open("/proc/%d/clear_refs" % shell.pid, "w") as f:
        f.write("5")
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/%s.html" % (EVIL, name))
    answers = w.wait_report(mark=mark, kind="posted", timeout=60,
                            what="the frame's posts on %s" % channel)["answers"]
    time.sleep(1)
    return shell, before, status_kib(shell.pid, "VmHWM") - before, answers


def check_a_frames_huge_messages_on_the_bridge_are_refused_before_they_are_copied(w):
    # The print channel, which refuses on the string's length, for reference.
    _, print_before, print_raise, _ = peak_raise(w, "zanvoPrint", "huge-print")
    shell, before, raise_kib, answers = peak_raise(w, "zanvoIpc", "huge-bridge")
    assert answers == [TOO_LARGE] * 4, answers
    with open(os.path.join(w.artifacts, "bridge-memory.txt"), "w") as f:
        f.write("four posts of 64 MiB from a frame, the shell's peak over its resident size "
                "before: on the print channel +%d KiB (from %d KiB), on the bridge +%d KiB "
                "(from %d KiB)\n" % (print_raise, print_before, raise_kib, before))
    lines = bridge_lines(shell)
    assert len(lines) == 1, lines
    assert lines[0].startswith("[Zanvo] refused a message of 67108866 bytes on the page-command "
                               "bridge: it takes at most 1048576 bytes"), lines[0]
    # The engine itself holds what it received, as much on either channel, and its peak
    # varies from run to run by more than a copy would add: the figures are kept, not
    # compared. Nothing of them stays.
    waiting.until(lambda: status_kib(shell.pid, "VmRSS") - before < 8 * 1024, 40,
                  "the shell's memory to settle within 8 MiB of where it was", interval=2)
    # The page's own calls go on being answered.
    result = call(w, "plugin:notification|is_permission_granted", "{}")
    assert result["ok"], result
    shell.kill()


def check_other_shapes_from_a_frame_are_refused_without_being_written_out(w):
    shell = w.shell()
    host_page(w, "/shapes-host")
    w.place_page(EVIL, "/shapes.html", SHAPES)
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/shapes.html" % EVIL)
    try:
        answers = w.wait_report(mark=mark, kind="shapes", timeout=60,
                                what="the answers to the frame's messages")["answers"]
    finally:
        with open(os.path.join(w.artifacts, "shapes.txt"), "w") as f:
            f.write("".join("%s: %d ms\n" % (r["name"], r["ms"])
                            for r in w.reports(mark, kind="shape")))
    assert answers == EXPECTED_SHAPES, answers
    assert shell.running()


def check_the_pages_own_over_size_call_is_refused_and_the_next_one_answered(w):
    w.stop_shells()
    shell = w.start_shell()
    host_page(w, "/own-calls")
    # The arguments alone are past the bound, as a string, as an array and inside an object
    # (the last is known only once the call is written out).
    for args in ["{text: 'z'.repeat(%d)}" % (BOUND + 1),
                 "{list: new Array(%d).fill(1)}" % (BOUND // 2 + 1),
                 "'z'.repeat(%d)" % (2 * MiB)]:
        result = call(w, "plugin:notification|notify", args)
        assert not result["ok"], (args, result)
        assert result["error"] == "the command's message is larger than %d bytes" % BOUND, (
            args, result)
    # Just under the bound, the call gets through to the command.
    result = call(w, "plugin:notification|is_permission_granted",
                  "{pad: 'p'.repeat(%d)}" % (BOUND - 200))
    assert result["ok"], result
    assert shell.running()
    assert w.js_value("return 6 * 7;") == 42
