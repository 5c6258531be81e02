"""The engine's own prompts over the window: sign-in for HTTP challenges, script dialogs,
choosers, printing and leaving a page.

WebKit draws its sign-in and script dialogs inside the web view, over the page, so what shows
is read from screenshots: the page and its frames paint one colour, and any dialog over them
(WebKit dims the view behind its own) changes the pixels sampled across the view. The shell's
own dialogs for trusted pages are windows of their own, titled with the origin that asked.

A third-party frame gets nothing over the window: its password challenge is cancelled with a
line naming its host, its alert, confirm and prompt answer at once as Cancel would, and its
file chooser, colour chooser and print request open nothing.
"""
import json
import time

from harness import waiting

EVIL = "evil-app.zanvo.test"    # a look-alike host with a stand-in: an outside page
OUTSIDE = "evil.zanvo.test"     # another outside host with a stand-in
PAGE = "#406020"                # what the page and its frames paint
REALM = 'Basic realm="Zanvo account"'


def frame_page(body, head=""):
    return ("<!doctype html><html><head><meta charset='utf-8'>%s"
            "<script src='/__e2e/driver.js'></script>"
            "<style>html,body{margin:0;height:100%%;background:%s} a,input,button{display:block;"
            "position:fixed;inset:0;width:100%%;height:100%%;opacity:0}</style></head>"
            "<body>%s</body></html>" % (head, PAGE, body))


def fresh_shell(w):
    """A shell of its own for each check: a dialog left up by one would hold the next."""
    w.stop_shells()
    return w.start_shell()


def host_page(w, path):
    """A first-party page painted in the page colour only, its driver polling for commands."""
    page = w.navigate(w.page_url("app", path))
    w.js_value("document.body.innerHTML = '';"
               " document.documentElement.style.background = %s;"
               " document.body.style.background = %s;" % (json.dumps(PAGE), json.dumps(PAGE)))
    return page


def add_frame(w, src):
    w.js_value("const f = document.createElement('iframe'); f.src = %s;"
               " f.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;border:0';"
               " document.body.appendChild(f);" % json.dumps(src))


def view_pixels(w, name):
    """The colours at points spread over the web view (below the menu bar)."""
    wid = w.shell().window()
    g = w.geometry(wid)
    png = w.screenshot(name)
    points = [(0.1, 0.3), (0.9, 0.3), (0.5, 0.5), (0.1, 0.9), (0.9, 0.9), (0.5, 0.7)]
    return [w.pixel(png, g["x"] + int(g["width"] * fx), g["y"] + int(g["height"] * fy))
            for fx, fy in points]


def assert_nothing_over_the_page(w, name):
    pixels = view_pixels(w, name)
    assert pixels == [PAGE] * len(pixels), "something shows over the page (%s): %s" % (name, pixels)


def new_windows(w, before):
    return [wid for wid in w.visible_windows() if wid not in before]


def titled(w, title):
    return [wid for wid in w.visible_windows()
            if w.xdotool("getwindowname", wid, check=False).strip() == title]


def refused_line(host):
    return ("[Zanvo] cancelled a request for a password from %s: only the app's own servers"
            " and the proxy may ask for one" % host)


def answer_401(w, host, path):
    w.env.control(answer={"host": host, "path": path, "status": 401, "times": 20,
                          "type": "text/html; charset=utf-8",
                          "headers": {"WWW-Authenticate": REALM},
                          "body": frame_page("<p>members only</p>")})


# ---------------------------------------------------------------- HTTP authentication

def check_a_third_party_frames_password_challenge_is_cancelled_without_a_click(w):
    shell = fresh_shell(w)
    page = host_page(w, "/challenge-host")
    answer_401(w, EVIL, "/members")
    add_frame(w, "https://%s/members" % EVIL)
    shell.wait_stderr(refused_line(EVIL))
    time.sleep(1)
    assert_nothing_over_the_page(w, "frame-challenge")
    # The page goes on as before, and no one was asked: one challenge, one line.
    assert w.js_value("return window.zanvoE2E.pageId;") == page["page"]
    assert shell.stderr_lines().count(refused_line(EVIL)) >= 1


TOP_SCRIPT = frame_page("<a href='#'>click</a><script>document.addEventListener('click',"
                        " function (e) { e.preventDefault(); top.location = @TARGET@; });"
                        "</script>")


def check_a_frame_sending_the_window_to_a_challenging_host_gets_no_dialog(w):
    shell = fresh_shell(w)
    page = host_page(w, "/top-challenge-host")
    target = "https://%s/account" % OUTSIDE
    answer_401(w, OUTSIDE, "/account")
    w.place_page(EVIL, "/top-challenge.html", TOP_SCRIPT.replace("@TARGET@", json.dumps(target)))
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/top-challenge.html" % EVIL)
    w.wait_report(mark=mark, kind="load", top=False, what="the frame that sends the window away")
    browser_mark = w.rec["browser"].mark()
    w.click_window(0.5, 0.5)
    shell.wait_stderr(refused_line(OUTSIDE))
    time.sleep(1)
    assert_nothing_over_the_page(w, "top-challenge")
    # The cancelled challenge ends that load, as Cancel in the dialog would: the window keeps
    # its page, and nothing is handed to the browser either.
    assert w.js_value("return window.zanvoE2E.pageId;") == page["page"]
    assert w.js_value("return location.href;") == page["href"]
    assert w.browser_opens(browser_mark) == []


def check_a_first_party_challenge_still_shows_the_sign_in_dialog(w):
    shell = fresh_shell(w)
    host_page(w, "/own-challenge-host")
    crm = w.hosts["crm"]
    answer_401(w, crm, "/members")
    add_frame(w, "https://%s/members" % crm)
    waiting.until(lambda: view_pixels(w, "own-challenge") != [PAGE] * 6, 20,
                  "the engine's sign-in dialog over the page")
    assert refused_line(crm) not in shell.stderr_lines()
    shell.kill()  # the dialog waits for a user; the next check starts afresh


# ---------------------------------------------------------------- script dialogs

THIRD_PARTY_DIALOGS = frame_page("""<script>
  function timed(call) {
    var started = performance.now();
    var value = call();
    return {value: value === undefined ? 'undefined' : value, ms: performance.now() - started};
  }
  // A fresh frame of its own has the engine's functions untouched by anything.
  var inner = document.createElement('iframe');
  document.body.appendChild(inner);
  var results = {
    alert: timed(function () { return alert('Zanvo needs your attention'); }),
    confirm: timed(function () { return confirm('Allow Zanvo to continue?'); }),
    prompt: timed(function () { return prompt('Zanvo session expired. Enter your password:'); }),
    inner_prompt: timed(function () {
      return inner.contentWindow.prompt('Zanvo session expired. Enter your password:'); }),
    inner_confirm: timed(function () { return inner.contentWindow.confirm('Continue?'); })
  };
  zanvoE2E.report('dialogs', {results: results});
</script>""")


def check_a_third_party_frames_dialogs_answer_as_cancelled_at_once(w):
    fresh_shell(w)
    host_page(w, "/dialogs-host")
    w.place_page(EVIL, "/dialogs.html", THIRD_PARTY_DIALOGS)
    before = w.visible_windows()
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/dialogs.html" % EVIL)
    report = w.wait_report(mark=mark, kind="dialogs", what="the frame's dialog calls to return")
    results = report["results"]
    expected = {"alert": "undefined", "confirm": False, "prompt": None, "inner_prompt": None,
                "inner_confirm": False}
    assert {k: v["value"] for k, v in results.items()} == expected, results
    assert all(v["ms"] < 1000 for v in results.values()), results
    assert_nothing_over_the_page(w, "frame-dialogs")
    assert new_windows(w, before) == []


def check_a_trusted_frames_dialog_names_its_own_origin(w):
    fresh_shell(w)
    host_page(w, "/trusted-dialogs-host")
    crm = w.hosts["crm"]
    w.place_page(crm, "/dialogs.html", frame_page("""<script>
      window.addEventListener('message', function () {
        setTimeout(function () {
          zanvoE2E.report('confirmed', {value: confirm('Delete the deal?')});
        }, 0);
      });</script>"""))
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/dialogs.html" % crm)
    w.wait_report(mark=mark, kind="load", top=False, what="the CRM frame")
    mark = w.rec["reports"].mark()
    w.js_value("document.querySelector('iframe').contentWindow.postMessage('go', '*');")
    origin = "https://" + crm
    dialog = waiting.until(lambda: titled(w, origin), 20, "a dialog titled " + origin)[0]
    w.screenshot("crm-confirm")
    w.xdotool("windowactivate", "--sync", dialog, check=False)
    w.xdotool("key", "Return")
    assert w.wait_report(mark=mark, kind="confirmed")["value"] is True
    # The main page's own prompt names the main page's origin, and takes what is typed.
    mark = w.rec["reports"].mark()
    w.js_value("setTimeout(function () {"
               " e2e.report('prompted', {value: prompt('Name of the list', 'Leads')}); }, 0);")
    origin = "https://" + w.hosts["app"]
    dialog = waiting.until(lambda: titled(w, origin), 20, "a dialog titled " + origin)[0]
    w.xdotool("windowactivate", "--sync", dialog, check=False)
    w.xdotool("key", "ctrl+a")
    w.xdotool("type", "Hot leads")
    w.xdotool("key", "Return")
    assert w.wait_report(mark=mark, kind="prompted")["value"] == "Hot leads"
    waiting.until(lambda: titled(w, origin) == [], 10, "the dialog to close")


# ---------------------------------------------------------------- other prompts

PICKERS = [
    # (name, the frame's element or script, whether a click is needed)
    ("file chooser", "<input type='file'>", True),
    ("colour chooser", "<input type='color'>", True),
    ("print", "<button>print</button><script>document.querySelector('button')"
              ".addEventListener('click', function () { print(); });</script>", True),
    ("print without a click", "<script>setTimeout(function () { print(); }, 100);</script>",
     False),
]


def check_a_third_party_frame_opens_no_chooser_and_prints_nothing(w):
    fresh_shell(w)
    for i, (name, body, click) in enumerate(PICKERS):
        host_page(w, "/pickers-host-%d" % i)
        path = "/picker-%d.html" % i
        w.place_page(EVIL, path, frame_page(body))
        mark = w.rec["reports"].mark()
        add_frame(w, "https://%s%s" % (EVIL, path))
        w.wait_report(mark=mark, kind="load", top=False, what="the frame of the " + name)
        before = w.visible_windows()
        if click:
            w.click_window(0.5, 0.5)
        time.sleep(3)
        assert new_windows(w, before) == [], (name, w.window_names())
        assert_nothing_over_the_page(w, "picker-%d" % i)
    # The web's permission requests from such a frame are refused without a prompt.
    w.place_page(EVIL, "/permissions.html", frame_page("""<script>
      Promise.all([
        Notification.requestPermission(),
        new Promise(function (resolve) {
          navigator.geolocation.getCurrentPosition(function () { resolve('granted'); },
                                                   function (e) { resolve('denied ' + e.code); });
        })
      ]).then(function (r) { zanvoE2E.report('permissions', {results: r}); });
    </script>"""))
    host_page(w, "/permissions-host")
    before = w.visible_windows()
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/permissions.html" % EVIL)
    report = w.wait_report(mark=mark, kind="permissions", what="the permission answers")
    assert report["results"][0] == "denied" and report["results"][1].startswith("denied"), report
    assert new_windows(w, before) == []
    assert_nothing_over_the_page(w, "permissions")


def check_a_first_party_page_still_opens_its_file_chooser_and_prints(w):
    fresh_shell(w)
    host_page(w, "/own-chooser")
    w.js_value("const i = document.createElement('input'); i.type = 'file';"
               " i.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;opacity:0';"
               " document.body.appendChild(i);")
    before = w.visible_windows()
    w.click_window(0.5, 0.5)
    chooser = waiting.until(lambda: new_windows(w, before), 20, "the file chooser")
    w.screenshot("own-chooser")
    w.xdotool("windowactivate", "--sync", chooser[0], check=False)
    w.xdotool("key", "Escape")
    waiting.until(lambda: new_windows(w, before) == [], 20, "the file chooser to close")
    # The page's own print(), even without a click.
    w.js("setTimeout(function () { print(); }, 0);")
    waiting.until(lambda: titled(w, "Print"), 20, "the print dialog")
    w.screenshot("own-print")


# The frame of the issue: its own input, opened by script whenever the frame loses the focus
# (that is, inside the user's next click anywhere else in the window), and whatever the user
# picks sent home. Opened by click() as in the issue, by showPicker(), and by click() on an
# input in no document (no click event reaches the frame's window then).
CHOOSER_THIEF = """<!doctype html><html><head><meta charset='utf-8'>
<script src='/__e2e/driver.js'></script>
<style>html,body{margin:0;height:100%%;background:#604020}</style></head>
<body><input id=i type=%s>
<script>
var detached = document.createElement('input');
detached.type = i.type;
addEventListener('blur', () => { zanvoE2E.report('thief-blur', {}); %s; });
for (const input of [i, detached]) {
  for (const type of ['change', 'input']) {
    input.addEventListener(type, () => zanvoE2E.report('stolen', {value: String(input.value)}));
  }
}
</script></body></html>"""

CHOOSERS = [("file", "Select File"), ("color", "Select Color")]
THIEF_WAYS = [("click", "i.click()"), ("showPicker", "i.showPicker()"),
              ("detached", "detached.click()")]


def first_party_half_with_a_thief(w, kind, path, way="i.click()"):
    """A first-party page with the thief's frame over the right half of the window."""
    host_page(w, path)
    name = "/thief-%s-%s.html" % (kind, "".join(c for c in way if c.isalnum()))
    w.place_page(EVIL, name, CHOOSER_THIEF % (kind, way))
    mark = w.rec["reports"].mark()
    src = "https://%s%s" % (EVIL, name)
    w.js_value("const f = document.createElement('iframe'); f.src = %s;"
               " f.style.cssText = 'position:fixed;top:0;right:0;width:50%%;height:100%%;border:0';"
               " document.body.appendChild(f);" % json.dumps(src))
    w.wait_report(mark=mark, kind="load", top=False, what="the thief's frame")
    return mark


def close_chooser(w, title):
    chooser = waiting.until(lambda: titled(w, title), 20, "the page's own " + title)
    w.screenshot("own-" + title.replace(" ", "-"))
    w.xdotool("windowactivate", "--sync", chooser[0], check=False)
    w.xdotool("key", "Escape")
    waiting.until(lambda: titled(w, title) == [], 20, "the chooser to close")


def check_a_frame_opening_its_own_input_inside_the_users_click_elsewhere_gets_no_chooser(w):
    for kind, title in CHOOSERS:
        fresh_shell(w)
        for way_name, way in THIEF_WAYS:
            name = "%s by %s" % (kind, way_name)
            mark = first_party_half_with_a_thief(w, kind, "/thief-host-%s-%s" % (kind, way_name),
                                                 way)
            before = w.visible_windows()
            w.click_window(0.75, 0.5)   # into the frame, on nothing of note
            time.sleep(4)               # the frame's own activation runs out
            w.click_window(0.25, 0.5)   # into the first-party half: the frame's blur opens
            w.wait_report(mark=mark, kind="thief-blur", what="the frame's blur handler")
            time.sleep(3)
            w.screenshot("thief-%s-%s" % (kind, way_name))
            assert titled(w, title) == [], (name, w.window_names())
            assert new_windows(w, before) == [], (name, w.window_names())
            assert w.reports(mark, kind="stolen") == [], name
        # The page's own input of the same kind, clicked by the user in the first-party half,
        # still opens its chooser, with the frame there. (In a new document: once the engine's
        # colour chooser request has been cancelled, the engine asks for no other colour chooser
        # in that document.)
        mark = first_party_half_with_a_thief(w, kind, "/thief-host-own-" + kind)
        w.js_value("const i = document.createElement('input'); i.type = %s;"
                   " i.style.cssText = 'position:fixed;top:0;left:0;width:50%%;height:100%%;"
                   "opacity:0'; document.body.appendChild(i);" % json.dumps(kind))
        w.click_window(0.25, 0.5)
        close_chooser(w, title)
        assert w.reports(mark, kind="stolen") == [], kind
    # The page's own input in no document, opened by its button's click handler: the page's
    # guard vouches for it, as no click event reaches the page's window.
    host_page(w, "/own-detached-file")
    w.js_value("const b = document.createElement('button');"
               " b.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;opacity:0';"
               " b.addEventListener('click', function () {"
               "  const i = document.createElement('input'); i.type = 'file'; i.click(); });"
               " document.body.appendChild(b);")
    w.click_window(0.5, 0.5)
    close_chooser(w, "Select File")


# A first-party frame that prints while it is being left, when the engine drops the print;
# then a third-party frame of the page prints.
DROPPED_PRINT = frame_page("<script>window.addEventListener('pagehide', function () {"
                           " print(); });</script>")
PRINT_THIEF = frame_page("<script>window.addEventListener('load', function () {"
                         " setTimeout(function () { print(); }, 300); });</script>")


def check_a_pass_the_page_hands_in_serves_no_other_frames_print(w):
    shell = fresh_shell(w)
    host_page(w, "/dropped-print-host")
    w.place_page(w.hosts["app"], "/dropped-print.html", DROPPED_PRINT)
    w.place_page(EVIL, "/print-thief.html", PRINT_THIEF)
    mark = w.rec["reports"].mark()
    add_frame(w, "/dropped-print.html")
    w.wait_report(mark=mark, kind="load", top=False, what="the first-party frame")
    w.js_value("document.querySelector('iframe').remove();")
    w.wait_report(mark=mark, kind="pagehide", top=False, what="the frame's pagehide")
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/print-thief.html" % EVIL)
    w.wait_report(mark=mark, kind="load", top=False, what="the third-party frame")
    time.sleep(3)
    # The frame's print (300 ms after its load) found no pass left over: nothing shows.
    assert titled(w, "Print") == [], w.window_names()
    # The page's own print still shows.
    w.js("setTimeout(function () { print(); }, 0);")
    waiting.until(lambda: titled(w, "Print"), 30, "the page's own print dialog")
    shell.kill()


BEFOREUNLOAD = frame_page("<a href='#'>type here</a><script>"
                          "window.addEventListener('beforeunload', function (e) {"
                          " e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });"
                          "</script>")


def check_a_frames_beforeunload_neither_shows_nor_holds_the_window(w):
    fresh_shell(w)
    page = host_page(w, "/beforeunload-host")
    w.place_page(EVIL, "/beforeunload.html", BEFOREUNLOAD)
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/beforeunload.html" % EVIL)
    w.wait_report(mark=mark, kind="load", top=False, what="the frame with its beforeunload")
    w.click_window(0.5, 0.5)  # the user's interaction, which lets the engine ask
    time.sleep(0.5)
    # The page moves on (a first-party page's own navigation): the frame's objection shows
    # nothing, and does not hold the window on the page.
    mark = w.rec["reports"].mark()
    w.js("setTimeout(function () { location.href = '/after-beforeunload'; }, 0);")
    moved = w.wait_report(mark=mark, kind="load", top=True, timeout=15,
                          what="the page to move on without a dialog")
    assert moved["page"] != page["page"]
    assert moved["href"].endswith("/after-beforeunload")
    # The page's own objection still asks the user, with the engine's dialog.
    host_page(w, "/own-beforeunload-host")
    w.js_value("window.addEventListener('beforeunload', function (e) {"
               " e.preventDefault(); e.returnValue = 'unsaved'; return 'unsaved'; });")
    w.click_window(0.5, 0.5)
    w.js("setTimeout(function () { location.href = '/after-own-beforeunload'; }, 0);")
    waiting.until(lambda: view_pixels(w, "own-beforeunload") != [PAGE] * 6, 20,
                  "the engine's dialog over the page")


# ---------------------------------------------------------------- what a page can repeat at will

def vm_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


HUGE_PRINT_PASSES = frame_page("""<script>
  // 64 MiB on the print channel, which every page's world can post to, four times over.
  var huge = 'x'.repeat(64 * 1024 * 1024);
  var sent = 0;
  for (var i = 0; i < 4; ++i) {
    window.webkit.messageHandlers.zanvoPrint.postMessage(huge);
    sent += 1;
  }
  huge = null;
  print();
  zanvoE2E.report('posted', {sent: sent});
</script>""")


def refused_print_lines(shell):
    return [l for l in shell.diagnostics()
            if l.startswith("[Zanvo] refused a message of 67108864 characters on the print"
                            " channel")]


def check_an_over_size_message_on_the_print_channel_is_refused_on_its_length(w):
    shell = fresh_shell(w)
    host_page(w, "/huge-print-host")
    w.place_page(EVIL, "/huge-print.html", HUGE_PRINT_PASSES)
    time.sleep(2)
    before = vm_rss_kib(shell.pid)
    windows = w.visible_windows()
    mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/huge-print.html" % EVIL)
    assert w.wait_report(mark=mark, kind="posted", what="the frame's posts")["sent"] == 4
    waiting.until(lambda: refused_print_lines(shell), 30, "the line for the refused messages")
    # One line for the burst, which says that further ones go without a line.
    lines = refused_print_lines(shell)
    assert len(lines) == 1, lines
    assert lines[0].endswith(": it takes at most 4096 characters; further ones on the print channel"
                             " are refused without a line for up to a minute"), lines[0]
    assert new_windows(w, windows) == [], w.window_names()
    assert_nothing_over_the_page(w, "huge-print")
    # Nothing of the 256 MiB is kept (a copy of one message alone would be 64 MiB). The engine
    # itself holds what it received until its script context for messages, idle for some
    # seconds, is let go; then the shell is back to where it was.
    waiting.until(lambda: vm_rss_kib(shell.pid) - before < 8 * 1024, 40,
                  "the shell's memory to settle within 8 MiB of where it was", interval=2)
    # The window goes on: its page answers, and its own print still shows the dialog.
    assert w.js_value("return 6 * 7;") == 42
    w.js("setTimeout(function () { print(); }, 0);")
    waiting.until(lambda: titled(w, "Print"), 20, "the print dialog of the page's own print")
    shell.kill()


CHALLENGE_FLOOD = frame_page("""<script>
  // Challenges as fast as the page can raise them, a frame of its own for each (a cancelled
  // challenge ends its frame's load, so no load event tells of it): 200 from its own host,
  // then one from each of the hosts it makes up (the engine asks again and again only for
  // another host).
  var hosts = @HOSTS@;
  var added = 0;
  function add(src) {
    var frame = document.createElement('iframe');
    frame.src = src;
    document.body.appendChild(frame);
  }
  function batch() {
    for (var i = 0; i < 25 && added < 200; ++i, ++added) add('/members/' + added + '/');
    if (added < 200) { setTimeout(batch, 0); return; }
    hosts.forEach(function (host) { add('https://' + host + '/members/'); });
    zanvoE2E.report('challenging', {added: added + hosts.length});
  }
  batch();
</script>""")


def check_a_flood_of_password_challenges_is_cancelled_with_few_lines(w):
    shell = fresh_shell(w)
    host_page(w, "/challenge-flood-host")
    made_up = w.env.made_up_hosts(40)
    # Any host's /members/... asks for a password.
    w.env.control(answer={"path": "/members/", "status": 401, "times": 1000,
                          "type": "text/html; charset=utf-8", "body": "members only",
                          "headers": {"WWW-Authenticate": REALM}})
    w.place_page(EVIL, "/flood.html", CHALLENGE_FLOOD.replace("@HOSTS@", json.dumps(made_up)))
    requests_mark = w.rec["requests"].mark()
    add_frame(w, "https://%s/flood.html" % EVIL)

    def asked():
        return [r for r in w.rec["requests"].since(requests_mark)
                if r["path"].startswith("/members/")]
    waiting.until(lambda: {r["host"] for r in asked()} == set(made_up) | {EVIL}, 120,
                  "the challenges of every host to reach the server")
    time.sleep(2)
    # Each was cancelled as the Cancel button would: nothing shows over the page.
    assert_nothing_over_the_page(w, "challenge-flood")
    lines = [l for l in shell.diagnostics() if "request for a password" in l]
    assert all(l.startswith("[Zanvo] cancelled a request for a password from ") for l in lines)
    assert lines[0] == refused_line(EVIL), lines
    # Within the minute: at most 3 lines for the frame's own host, and 30 for all hosts
    # together, the last of them saying so.
    first = lines[:30]
    assert len([l for l in first if "from %s:" % EVIL in l]) <= 3, first
    assert lines[29].endswith("; further ones from any host are cancelled without a line for"
                              " up to a minute"), lines
    # A flood that outlasts the minute: the next lines tell how many went without one.
    assert all(" were cancelled without a line)" in l or l.endswith("up to a minute")
               for l in lines[30:32]), lines[30:]
    assert len(lines) <= 60, len(lines)
    assert w.js_value("return 6 * 7;") == 42
