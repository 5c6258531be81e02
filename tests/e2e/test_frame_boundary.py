"""The first-party boundary against frames and loopback servers.

A third-party frame inside a first-party page navigates itself however it likes and never
reaches the system browser; a frame that sends the main frame away gets the browser to open
the address while the window keeps its page; a frame's own blob document never becomes the
window's page; nothing loads under the platform's local host name or its file scheme; and
page-made hand-overs without a click are bounded.

What the engine does not tell: its policy request reads the same for a sub-frame's
navigation and for the main frame's when a frame sends it (address, type, gesture flag,
target-frame name and headers alike). A trusted click on a link aimed at the main frame is
announced by the shell's isolated helper script, so that route is decided before any request
leaves; `top.location = ...` set by a frame's own script is not visible until the response
(or the failure) of the main frame's load, so its request does reach the host.
"""
import json
import time
import urllib.parse

from harness import waiting

EVIL = "evil-app.zanvo.test"    # a look-alike host with a stand-in: an outside page
OUTSIDE = "evil.zanvo.test"     # another outside host with a stand-in
UNRESOLVABLE = "nowhere.invalid"
APP_COLOUR = "#1f8a4c"          # the background of the main application's stand-in page


def frame_page(body, head=""):
    return ("<!doctype html><html><head><meta charset='utf-8'>"
            "<meta name='referrer' content='no-referrer'>%s"
            "<script src='/__e2e/driver.js'></script>"
            "<style>html,body{margin:0;height:100%%} a{display:block;position:fixed;inset:0;"
            "background:#406020}</style></head><body>%s</body></html>" % (head, body))


def add_frame(w, src, cover=False):
    style = "position:fixed;inset:0;width:100%;height:100%;border:0" if cover else ""
    w.js_value("const f = document.createElement('iframe'); f.src = %s; f.style.cssText = %s;"
               " document.body.appendChild(f);" % (json.dumps(src), json.dumps(style)))


def requests_to(w, host, path):
    return [r for r in w.rec["requests"].since(0) if r["host"] == host and r["path"] == path]


def page_id(w):
    return w.js_value("return window.zanvoE2E.pageId;")


# A no-referrer frame's own navigations, each by a different way: (name, frame page, where
# the frame ends up). Every target would leave the window as a main-frame navigation.
SELF_NAVIGATIONS = [
    ("script", frame_page("<script>setTimeout(function () {"
                          " location.href = 'https://%s/by-script'; }, 50);</script>" % OUTSIDE),
     "https://%s/by-script" % OUTSIDE),
    ("meta refresh", frame_page("", "<meta http-equiv='refresh' content='0;url=https://%s/"
                                    "by-refresh'>" % OUTSIDE),
     "https://%s/by-refresh" % OUTSIDE),
    ("form", frame_page("<form id='f' method='get' action='https://%s/by-form'>"
                        "<input name='q' value='x'></form><script>setTimeout(function () {"
                        " document.getElementById('f').submit(); }, 50);</script>" % OUTSIDE),
     "https://%s/by-form?q=x" % OUTSIDE),
    ("scheme the browser would take", frame_page(
        "<script>setTimeout(function () { location.href = 'mailto:x@%s'; }, 50);"
        "</script>" % OUTSIDE), None),
]


def check_a_no_referrer_frame_navigates_itself_and_never_reaches_the_browser(w):
    w.shell()
    page = w.navigate(w.page_url("app", "/hosts-frames"))
    browser_mark = w.rec["browser"].mark()
    reports_mark = w.rec["reports"].mark()
    for name, html, lands in SELF_NAVIGATIONS:
        path = "/self-" + name.replace(" ", "-") + ".html"
        w.place_page(EVIL, path, html)
        add_frame(w, "https://%s%s" % (EVIL, path))
        w.wait_report(mark=reports_mark, kind="load", top=False, href="https://%s%s" % (EVIL, path),
                      what="the %s frame" % name)
        if lands:
            w.wait_report(mark=reports_mark, kind="load", top=False, href=lands,
                          what="the frame's own navigation by %s" % name)
    assert w.browser_opens(browser_mark) == [], w.browser_opens(browser_mark)
    assert w.reports(reports_mark, kind="load", top=True) == []
    assert page_id(w) == page["page"]


NESTING_FRAME = frame_page("""<script>
  // Adds child frames to itself; the deepest one sends itself on by script.
  var depth = Number(new URLSearchParams(location.search).get('depth') || 0);
  var child = document.createElement('iframe');
  child.src = depth < 3
      ? location.origin + location.pathname + '?depth=' + (depth + 1)
      : 'https://%s/nested-hop.html';
  document.body.appendChild(child);
</script>""" % OUTSIDE)

NESTED_HOP = frame_page("<script>setTimeout(function () {"
                        " location.href = 'https://%s/nested-landed'; }, 50);</script>" % EVIL)


def check_frames_nested_inside_a_cross_origin_frame_navigate_freely(w):
    w.shell()
    page = w.navigate(w.page_url("app", "/nesting"))
    w.place_page(EVIL, "/nesting.html", NESTING_FRAME)
    w.place_page(OUTSIDE, "/nested-hop.html", NESTED_HOP)
    browser_mark = w.rec["browser"].mark()
    reports_mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/nesting.html" % EVIL)
    for depth in (1, 2, 3):
        w.wait_report(mark=reports_mark, kind="load", top=False,
                      href="https://%s/nesting.html?depth=%d" % (EVIL, depth))
    w.wait_report(mark=reports_mark, kind="load", top=False,
                  href="https://%s/nested-landed" % EVIL, what="the deepest frame's navigation")
    assert w.browser_opens(browser_mark) == []
    assert w.reports(reports_mark, kind="load", top=True) == []
    assert page_id(w) == page["page"]


TOP_LINK = frame_page("<a href='%s' target='_top'>to the top</a>")
TOP_SCRIPT = frame_page("<a href='#'>click</a><script>document.addEventListener('click',"
                        " function (e) { e.preventDefault(); top.location = %s; });</script>")


def check_a_frame_sending_the_main_frame_away_opens_the_browser_and_the_page_stays(w):
    w.shell()
    cases = [
        # (name, frame page, target, whether a request may reach the target's host)
        ("target=_top to an unresolvable host", TOP_LINK, "https://%s/top-link" % UNRESOLVABLE,
         False),
        ("target=_top to a reachable outside host", TOP_LINK, "https://%s/top-link" % OUTSIDE,
         False),
        ("top.location to an unresolvable host", TOP_SCRIPT,
         "https://%s/top-script" % UNRESOLVABLE, True),
        ("top.location to a reachable outside host", TOP_SCRIPT,
         "https://%s/top-script" % OUTSIDE, True),
    ]
    for i, (name, html, target, may_request) in enumerate(cases):
        page = w.navigate(w.page_url("app", "/top-%d" % i))
        path = "/top-%d.html" % i
        w.place_page(EVIL, path, html.replace("%s", target if html is TOP_LINK
                                              else json.dumps(target)))
        reports_mark = w.rec["reports"].mark()
        add_frame(w, "https://%s%s" % (EVIL, path), cover=True)
        w.wait_report(mark=reports_mark, kind="load", top=False, what="the frame of " + name)
        browser_mark = w.rec["browser"].mark()
        w.click_window(0.5, 0.5)
        assert w.wait_browser(browser_mark) == [target], name
        # The window keeps its page: no error page, no other document.
        assert page_id(w) == page["page"], name
        assert w.js_value("return location.href;") == page["href"], name
        host = urllib.parse.urlsplit(target).hostname
        if not may_request:
            assert requests_to(w, host, urllib.parse.urlsplit(target).path) == [], name
    assert w.reports(kind="load", top=True, href=lambda h: OUTSIDE in (h or "")) == []


BLOB_FRAME = frame_page("""<a href='#'>sign in again</a><script>
document.addEventListener('click', function (e) {
  e.preventDefault();
  var doc = '<!doctype html><title>Sign in again</title><h1>Sign in again</h1>';
  top.location = URL.createObjectURL(new Blob([doc], {type: 'text/html'}));
});</script>""")

BLOB_REFUSED = "[Zanvo] refused to open blob outside the app (scheme not allowed)"


def check_a_frames_blob_document_never_becomes_the_windows_page(w):
    shell = w.shell()
    page = w.navigate(w.page_url("app", "/blob-host"))
    w.place_page(EVIL, "/blob.html", BLOB_FRAME)
    reports_mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/blob.html" % EVIL, cover=True)
    w.wait_report(mark=reports_mark, kind="load", top=False, what="the blob-making frame")
    before = shell.stderr_lines().count(BLOB_REFUSED)
    browser_mark = w.rec["browser"].mark()
    w.click_window(0.5, 0.5)
    waiting.until(lambda: shell.stderr_lines().count(BLOB_REFUSED) == before + 1, 30,
                  "the refusal of the frame's blob: address")
    assert page_id(w) == page["page"]
    assert w.js_value("return document.title;") != "Sign in again"
    # A first-party page's own blob document does show in the window.
    mark = w.rec["reports"].mark()
    w.js("var doc = '<!doctype html><title>own blob</title>';"
         "setTimeout(function () { location.href = URL.createObjectURL("
         "new Blob([doc], {type: 'text/html'})); }, 0);")
    w.wait_report(mark=mark, kind="pagehide", page=page["page"], what="the page to leave for its blob")
    assert w.browser_opens(browser_mark) == []
    mark = w.rec["reports"].mark()
    w.press("ctrl+shift+h")  # back to the start page, which the later checks drive
    w.wait_report(mark=mark, kind="load", top=True, what="the start page after the blob")


BLANK_FRAME = frame_page("""<a href='#'>close</a><script>
document.addEventListener('click', function (e) {
  e.preventDefault();
  top.location = 'about:blank';
});</script>""")

BLANK_REFUSED = ("[Zanvo] kept the window's page: refused to replace it with an empty document"
                 " (about:) that a frame may have asked for")


def check_a_frame_cannot_blank_the_window(w):
    shell = w.shell()
    cases = [("top.location", BLANK_FRAME),
             ("a target=_top link", TOP_LINK.replace("%s", "about:blank"))]
    for i, (name, html) in enumerate(cases):
        page = w.navigate(w.page_url("app", "/blank-host-%d" % i))
        w.place_page(EVIL, "/blank-%d.html" % i, html)
        reports_mark = w.rec["reports"].mark()
        add_frame(w, "https://%s/blank-%d.html" % (EVIL, i), cover=True)
        w.wait_report(mark=reports_mark, kind="load", top=False, what="the frame with " + name)
        before = shell.stderr_lines().count(BLANK_REFUSED)
        w.click_window(0.5, 0.5)
        waiting.until(lambda: shell.stderr_lines().count(BLANK_REFUSED) == before + 1, 30,
                      "the refusal of about:blank for the main frame by " + name)
        # The page was never unloaded: no pagehide, the same document, which still answers.
        assert w.reports(reports_mark, kind="pagehide") == [], name
        assert page_id(w) == page["page"], name
        assert w.js_value("return location.href;") == page["href"], name
    # And it is what the window shows once the frame is gone.
    w.js_value("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); });")
    geometry = w.geometry(shell.window())
    middle = (geometry["x"] + geometry["width"] // 2, geometry["y"] + geometry["height"] // 2)
    waiting.until(lambda: w.pixel(w.screenshot("after-blank-refused"), *middle) == APP_COLOUR,
                  30, "the page's colour in the middle of the window", interval=0.5)
    # The page's own empty frames still load as they always did.
    frames = w.js_value("""
      const made = [];
      for (const attrs of [{src: 'about:blank'}, {srcdoc: '<p>inline</p>'}]) {
        const f = document.createElement('iframe');
        for (const k in attrs) f.setAttribute(k, attrs[k]);
        const loaded = new Promise(function (resolve) { f.onload = resolve; });
        document.body.appendChild(f);
        await loaded;
        made.push([f.contentDocument.URL, f.contentDocument.body ? f.contentDocument.body.textContent : '']);
      }
      return made;""")
    assert frames == [["about:blank", ""], ["about:srcdoc", "inline"]], frames
    assert shell.stderr_lines().count(BLANK_REFUSED) == before + 1, "a frame of its own was refused"


def check_nothing_loads_under_the_local_host_name_or_the_file_scheme(w):
    w.shell()
    page = w.navigate(w.page_url("app", "/loopback"))
    browser_mark = w.rec["browser"].mark()
    targets = ["http://zanvo.localhost/", "http://zanvo.localhost/as-main",
               "https://zanvo.localhost/as-main-tls", "http://zanvo.localhost:8443/port",
               "zanvo-file://localhost/etc/hostname"]
    for target in targets:
        w.js("setTimeout(function () { location.href = %s; }, 0);" % json.dumps(target))
    for target in targets:
        add_frame(w, target.replace("as-main", "as-frame"))
    # Nor does anything the page asks for there itself (the name counts as a trustworthy
    # origin, so a secure page could otherwise reach it).
    outcomes = w.js_value("""
      const outcomes = [];
      for (const url of ['http://zanvo.localhost/fetched', 'http://zanvo.localhost:8443/fetched',
                         'https://zanvo.localhost/fetched']) {
        try { await fetch(url, {mode: 'no-cors', cache: 'no-store'}); outcomes.push('loaded'); }
        catch (e) { outcomes.push('blocked'); }
      }
      const image = new Image();
      const shown = new Promise(function (resolve) {
        image.onload = function () { resolve('loaded'); };
        image.onerror = function () { resolve('blocked'); };
      });
      image.src = 'http://zanvo.localhost/image.png';
      outcomes.push(await shown);
      return outcomes;""")
    assert outcomes == ["blocked"] * 4, outcomes
    # The page is still the one it was, and after a round trip to its server no request
    # under the local host name has arrived anywhere.
    assert w.js_value("await fetch('/__report', {method: 'POST', body: '{}'});"
                      " return window.zanvoE2E.pageId;") == page["page"]
    assert [r for r in w.rec["requests"].since(0) if r["host"] == "zanvo.localhost"] == []
    assert w.browser_opens(browser_mark) == []
    assert w.js_value("return location.href;") == page["href"]


FLOOD = 40


def check_hand_overs_without_a_click_are_bounded(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/flood"))
    browser_mark = w.rec["browser"].mark()
    w.js_value("""
      for (let i = 0; i < %d; ++i) {
        location.href = 'https://%s/flood-' + i;
        await new Promise(function (resolve) { setTimeout(resolve, 40); });
      }""" % (FLOOD, OUTSIDE), timeout=60)
    shell.wait_stderr("[Zanvo] dropped an address for the browser: too many without a user's click")
    # A click still opens: the bound is only for what pages do on their own.
    w.run_on_click("location.href = 'https://%s/after-flood';" % OUTSIDE)
    opened = w.wait_browser(browser_mark, predicate=lambda u: u.endswith("/after-flood"))
    assert opened, opened
    flood = [u for u in w.browser_opens(browser_mark) if "/flood-" in u]
    # 16 at once, then one per two seconds: the loop runs for a few seconds at most.
    assert 1 <= len(flood) <= 16 + 4, flood


BLANK_FLOOD = 500
BLANK_FLOOD_FRAME = frame_page("""<a href='#'>close</a><script>
document.addEventListener('click', async function (e) {
  e.preventDefault();
  for (let i = 0; i < %d; ++i) {
    top.location = 'about:blank';
    await new Promise(function (resolve) { setTimeout(resolve, 2); });
  }
  top.postMessage('flood over', '*');
});</script>""" % BLANK_FLOOD)


def check_a_frame_flooding_the_window_with_empty_documents_gets_few_lines(w):
    shell = w.shell()
    page = w.navigate(w.page_url("app", "/blank-flood"))
    w.js_value("window.addEventListener('message', function (e) {"
               " if (e.data === 'flood over') window.floodOver = true; });")
    w.place_page(EVIL, "/blank-flood.html", BLANK_FLOOD_FRAME)
    reports_mark = w.rec["reports"].mark()
    add_frame(w, "https://%s/blank-flood.html" % EVIL, cover=True)
    w.wait_report(mark=reports_mark, kind="load", top=False, what="the flooding frame")
    before = len(shell.diagnostics())
    w.click_window(0.5, 0.5)
    waiting.until(lambda: w.js_value("return window.floodOver === true;"), 60,
                  "the frame's %d requests for about:blank" % BLANK_FLOOD)
    # An earlier check may have had lines of the same minute: the flood gets what is left of
    # them, the last one saying that further ones go without a line, and nothing after it.
    lines = shell.diagnostics()[before:]
    quiet = "; further ones for an empty document are refused without a line for up to a minute"
    assert 1 <= len(lines) <= 3, (len(lines), lines[:5])
    assert lines == [BLANK_REFUSED] * (len(lines) - 1) + [BLANK_REFUSED + quiet], lines
    # The window kept its page, which still answers, and an ordinary navigation still loads.
    assert page_id(w) == page["page"]
    after = w.navigate(w.page_url("crm", "/after-blank-flood"))
    assert after["href"] == w.page_url("crm", "/after-blank-flood"), after
    assert shell.diagnostics()[before:] == lines


# Each way of naming an empty document that the page's own empty frames load. (Last in the
# file: its refusals use up the minute's lines, which the flood check above counts.)
ABOUT_TARGETS = ["about:blank", "about:blank#x", "about:srcdoc"]

ABOUT_TARGET_FRAME = frame_page("""<a href='#'>close</a><script>
document.addEventListener('click', function (e) {
  e.preventDefault();
  top.location = @TARGET@;
});</script>""")


def check_a_frame_cannot_blank_the_window_while_the_page_holds_empty_frames_of_its_own(w):
    w.shell()
    for i, target in enumerate(ABOUT_TARGETS):
        page = w.navigate(w.page_url("app", "/own-empty-frames-%d" % i))
        # The page's own empty frames, as many libraries make them, and a timer that counts.
        w.js_value("""
          for (const attrs of [{src: 'about:blank'}, {srcdoc: '<p>inline</p>'}]) {
            const f = document.createElement('iframe');
            for (const k in attrs) f.setAttribute(k, attrs[k]);
            f.style.cssText = 'width:10px;height:10px;border:0';
            const loaded = new Promise(function (resolve) { f.onload = resolve; });
            document.body.appendChild(f);
            await loaded;
          }
          window.ticks = 0;
          setInterval(function () { window.ticks += 1; }, 100);""")
        w.place_page(EVIL, "/about-target-%d.html" % i,
                     ABOUT_TARGET_FRAME.replace("@TARGET@", json.dumps(target)))
        reports_mark = w.rec["reports"].mark()
        add_frame(w, "https://%s/about-target-%d.html" % (EVIL, i), cover=True)
        w.wait_report(mark=reports_mark, kind="load", top=False, what="the frame for " + target)
        ticks = w.js_value("return window.ticks;")
        # Frames the page made within the last second still vouch for their own empty
        # document (the engine asks about it only after their first load event).
        time.sleep(1.5)
        w.click_window(0.5, 0.5)
        time.sleep(3)
        # The page was never unloaded: no pagehide, the same document, still counting.
        assert w.reports(reports_mark, kind="pagehide") == [], target
        assert page_id(w) == page["page"], target
        assert w.js_value("return location.href;") == page["href"], target
        later = w.js_value("return window.ticks;")
        assert later > ticks + 10, (target, ticks, later)
    # The page's own empty frames still load.
    frames = w.js_value("""
      const f = document.querySelector('iframe[src="about:blank"]');
      const loaded = new Promise(function (resolve) { f.onload = resolve; });
      f.setAttribute('srcdoc', '<p>now inline</p>');
      await loaded;
      return [f.contentDocument.URL, f.contentDocument.body.textContent];""")
    assert frames == ["about:srcdoc", "now inline"], frames
