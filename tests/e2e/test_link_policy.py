"""The navigation and new-window policy, the opener's allow-list and token stripping,
and the keyboard's reload and start-page actions.

A link to a file: address is stopped by the web engine before the shell is asked;
window.open of one, from a click, reaches the new-window handler, which refuses the scheme.
"""
import json
import urllib.parse

from harness import waiting

# Main-frame navigations that stay in the window: (address, the address the page then has).
STAYS = [
    ("https://crm.zanvo.test/deals?stage=won#top", "https://crm.zanvo.test/deals?stage=won#top"),
    ("https://agency.zanvo.test/", "https://agency.zanvo.test/"),
    ("https://app.zanvo.test:443/explicit-port", "https://app.zanvo.test/explicit-port"),
]

# Main-frame navigations that leave: (address, what the system's handler receives).
LEAVES = [
    ("http://app.zanvo.test/plain-http", "http://app.zanvo.test/plain-http"),
    ("https://app.zanvo.test:8443/other-port", "https://app.zanvo.test:8443/other-port"),
    ("https://user@app.zanvo.test/with-user", "https://user@app.zanvo.test/with-user"),
    ("https://backend.zanvo.test/rest/v1/items", "https://backend.zanvo.test/rest/v1/items"),
    ("https://evil-app.zanvo.test/", "https://evil-app.zanvo.test/"),
    ("https://sub.app.zanvo.test/", "https://sub.app.zanvo.test/"),
    ("https://example.test/cb?a=1&refresh_token=r1&b=x%20y#access_token=t1&expires_in=3600",
     "https://example.test/cb?a=1&b=x+y"),
    ("http://app.zanvo.test/only?access_token=t2", "http://app.zanvo.test/only"),
    ("https://example.test/doc?Access_Token=kept#section-2",
     "https://example.test/doc?Access_Token=kept#section-2"),
    ("mailto:team@zanvo.test?subject=Hello%20there", "mailto:team@zanvo.test?subject=Hello%20there"),
    ("tel:+15551234567", "tel:+15551234567"),
    ("sms:+15551234567", "sms:+15551234567"),
]


def go(w, url):
    w.js("setTimeout(function () { location.href = %s; }, 0);" % json.dumps(url))


def check_first_party_addresses_stay_in_the_window(w):
    w.shell()
    for url, expected in STAYS:
        browser_mark = w.rec["browser"].mark()
        load = w.navigate(url)
        assert load["href"] == expected, (url, load["href"])
        assert w.browser_opens(browser_mark) == [], (url, w.browser_opens(browser_mark))


def check_other_addresses_leave_for_the_system_handler(w):
    w.shell()
    page = w.navigate(w.page_url("app", "/policy"))
    for url, expected in LEAVES:
        mark = w.rec["browser"].mark()
        go(w, url)
        received = w.wait_browser(mark)
        assert received == [expected], (url, received)
    # Every one of those navigations was cancelled: the same page is still there.
    assert w.js_value("return window.zanvoE2E.pageId;") == page["page"]
    assert w.reports(kind="load", top=True, _scheme="http") == []


def check_sign_in_start_goes_to_the_browser_rewritten(w):
    w.env.set_browser(follow_sign_in=False)
    try:
        w.shell()
        w.navigate(w.page_url("app", "/login"))
        mark = w.rec["browser"].mark()
        go(w, "https://backend.zanvo.test/auth/v1/authorize?provider=google"
              "&redirect_to=https%3A%2F%2Fapp.zanvo.test%2Fdone")
        [received] = w.wait_browser(mark)
        parts = urllib.parse.urlsplit(received)
        assert (parts.scheme, parts.netloc, parts.path) == (
            "https", "backend.zanvo.test", "/auth/v1/authorize"), received
        pairs = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
        assert [k for k, _ in pairs] == ["provider", "code_challenge", "code_challenge_method",
                                         "redirect_to"], pairs
        values = dict(pairs)
        assert values["provider"] == "google"
        assert len(values["code_challenge"]) == 43, values
        assert values["code_challenge_method"] == "s256"
        back = urllib.parse.urlsplit(values["redirect_to"])
        assert (back.scheme, back.netloc, back.path) == (
            "https", "app.zanvo.test", "/desktop-return.html"), values["redirect_to"]
        back_pairs = urllib.parse.parse_qsl(back.query)
        assert [k for k, _ in back_pairs] == ["app", "ds"], back_pairs
        assert dict(back_pairs)["app"] == "zanvoai"
        ds = dict(back_pairs)["ds"]
        assert len(ds) == 32 and all(c in "0123456789abcdef" for c in ds), ds
    finally:
        w.env.set_browser(follow_sign_in=True)


def check_sub_frames_load_addresses_the_main_frame_may_not(w):
    w.shell()
    w.navigate(w.page_url("app", "/with-frames"))
    reports_mark = w.rec["reports"].mark()
    browser_mark = w.rec["browser"].mark()
    # Addresses that would leave the window as main-frame navigations.
    frames = ["https://app.zanvo.test:8443/framed-on-another-port",
              "https://evil-app.zanvo.test/embedded-widget",
              "https://sub.app.zanvo.test/embedded"]
    w.js_value("for (const src of %s) { const f = document.createElement('iframe');"
               " f.src = src; document.body.appendChild(f); }" % json.dumps(frames))
    for src in frames:
        w.wait_report(mark=reports_mark, kind="load", top=False, href=src)
    assert w.browser_opens(browser_mark) == []
    assert w.reports(reports_mark, kind="load", top=True) == []


FRAME_WITH_LINK = """<!doctype html><html><head><meta charset="utf-8">
<script src="/__e2e/driver.js"></script>
<style>html,body{margin:0;height:100%%} a{display:block;position:fixed;inset:0;background:#406020}</style>
</head><body><a href="%s">follow me inside the frame</a></body></html>"""

HOP_PAGE = ("<!doctype html><script src='/__e2e/driver.js'></script><script>"
            "addEventListener('load', function () { setTimeout(function () {"
            " location.href = new URLSearchParams(location.search).get('to'); }, 0); });"
            "</script>")


def check_sub_frames_follow_their_own_links_and_scripts(w):
    w.shell()
    w.navigate(w.page_url("app", "/with-moving-frames"))
    click_to = "https://agency.zanvo.test:8443/followed-inside-the-frame"
    hop_to = "https://evil-app.zanvo.test/hopped-here"
    w.place_page(w.hosts["crm"], "/frame-link.html", FRAME_WITH_LINK % click_to)
    w.place_page(w.hosts["crm"], "/hop.html", HOP_PAGE)
    reports_mark = w.rec["reports"].mark()
    browser_mark = w.rec["browser"].mark()
    frames = ["https://crm.zanvo.test/hop.html?to=" + urllib.parse.quote(hop_to, safe=""),
              "https://crm.zanvo.test/frame-link.html"]
    w.js_value("""
      for (const src of %s) {
        const f = document.createElement('iframe');
        f.src = src;
        f.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;border:0';
        document.body.appendChild(f);
      }""" % json.dumps(frames))
    # The first frame sends itself on by script; the second one (on top) has its link clicked.
    w.wait_report(mark=reports_mark, kind="load", top=False, href=hop_to,
                  what="the sub-frame's own scripted navigation")
    w.wait_report(mark=reports_mark, kind="load", top=False, href=frames[1])
    w.click_window(0.5, 0.5)
    w.wait_report(mark=reports_mark, kind="load", top=False, href=click_to,
                  what="the link followed inside the frame")
    assert w.browser_opens(browser_mark) == [], w.browser_opens(browser_mark)
    assert w.reports(reports_mark, kind="load", top=True) == []


FILE_REFUSED = "[Zanvo] refused to open file outside the app (scheme not allowed)"


def check_a_file_address_leaving_the_window_is_refused(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/file-window"))
    page = w.js_value("return window.zanvoE2E.pageId;")
    before = shell.stderr_lines().count(FILE_REFUSED)
    browser_mark = w.rec["browser"].mark()
    w.run_on_click("window.open('file:///etc/hostname', '_blank');")
    waiting.until(lambda: shell.stderr_lines().count(FILE_REFUSED) == before + 1, 30,
                  "the refusal of the file: address on standard error")
    # The next address opened reaches the browser alone: nothing was handed over before it.
    w.run_on_click("window.open('https://example.test/after-file', '_blank');")
    assert w.wait_browser(browser_mark) == ["https://example.test/after-file"]
    assert w.js_value("return window.zanvoE2E.pageId;") == page
    assert len(w.visible_windows(shell.pid)) == 1


def check_window_open_never_makes_a_window(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/opener"))
    # From a click, as pages open windows: a first-party address replaces the page.
    mark = w.rec["reports"].mark()
    w.run_on_click("window.open('https://crm.zanvo.test/opened', '_blank');")
    load = w.wait_report(mark=mark, kind="load", top=True, what="the opened first-party page")
    assert load["href"] == "https://crm.zanvo.test/opened"
    # Any other address goes to the browser.
    browser_mark = w.rec["browser"].mark()
    w.run_on_click("window.open('https://example.test/popup?x=1', '_blank');")
    assert w.wait_browser(browser_mark) == ["https://example.test/popup?x=1"]
    # about:blank is dropped: nothing opens, nothing is handed over, the page stays.
    browser_mark = w.rec["browser"].mark()
    page = w.js_value("return window.zanvoE2E.pageId;")
    w.run_on_click("window.open('about:blank');")
    w.run_on_click("window.open('https://example.test/after-blank', '_blank');")
    assert w.wait_browser(browser_mark) == ["https://example.test/after-blank"]
    assert w.js_value("return window.zanvoE2E.pageId;") == page
    assert len(w.visible_windows(shell.pid)) == 1


SUBMIT_FORM_TO_NEW_WINDOW = """
  const form = document.createElement('form');
  form.action = %s; form.method = 'get'; form.target = '_blank';
  const field = document.createElement('input');
  field.name = 'q'; field.value = 'new window'; form.appendChild(field);
  document.body.appendChild(form);
  form.submit();
"""


def check_new_window_requests_never_make_a_window(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/new-windows"))
    # A form aimed at a new window, to a first-party page: the page loads in the one window.
    mark = w.rec["reports"].mark()
    w.run_on_click(SUBMIT_FORM_TO_NEW_WINDOW % json.dumps("https://crm.zanvo.test/search"))
    load = w.wait_report(mark=mark, kind="load", top=True, what="the first-party page")
    assert load["href"] == "https://crm.zanvo.test/search?q=new+window", load["href"]
    # To any other address: the browser gets it and the page stays.
    browser_mark = w.rec["browser"].mark()
    w.run_on_click(SUBMIT_FORM_TO_NEW_WINDOW % json.dumps("https://example.test/search"))
    assert w.wait_browser(browser_mark) == ["https://example.test/search?q=new+window"]
    # A "_blank" link with a scheme the opener script leaves alone reaches the new-window
    # handler, which hands it to the system.
    browser_mark = w.rec["browser"].mark()
    w.run_on_click("const a = document.createElement('a'); a.href = 'sms:+15550001111';"
                   " a.target = '_blank'; document.body.appendChild(a); a.click();")
    assert w.wait_browser(browser_mark) == ["sms:+15550001111"]
    assert w.js_value("return location.href;") == load["href"]
    assert len(w.visible_windows(shell.pid)) == 1


CRM_COLOUR = "#b03a2e"  # the background of the CRM stand-in's page


def window_middle_colour(w, name):
    geometry = w.geometry(w.shell().window())
    shot = w.screenshot(name)
    return w.pixel(shot, geometry["x"] + geometry["width"] // 2,
                   geometry["y"] + geometry["height"] // 2)


def check_about_blank_loads_and_the_start_page_key_goes_home(w):
    w.shell()
    page = w.navigate(w.page_url("crm", "/before-blank"))
    browser_mark = w.rec["browser"].mark()
    reports_mark = w.rec["reports"].mark()
    go(w, "about:blank")
    w.wait_report(mark=reports_mark, kind="pagehide", page=page["page"],
                  what="the page to make way for about:blank")
    waiting.until(lambda: window_middle_colour(w, "about-blank") != CRM_COLOUR, 30,
                  "the window to show about:blank", interval=0.5)
    assert w.browser_opens(browser_mark) == []
    assert w.reports(reports_mark, kind="load") == []
    mark = w.rec["reports"].mark()
    w.press("ctrl+shift+h")
    load = w.wait_report(mark=mark, kind="load", top=True, what="the start page after Ctrl+Shift+H")
    assert load["href"] == "https://app.zanvo.test/", load["href"]


def check_reload_key_reloads_the_page(w):
    w.shell()
    page = w.navigate(w.page_url("agency", "/reload-me?x=1"))
    mark = w.rec["reports"].mark()
    w.press("ctrl+r")
    load = w.wait_report(mark=mark, kind="load", top=True, what="the page after Ctrl+R")
    assert load["href"] == page["href"]
    assert load["page"] != page["page"], "the page was not loaded again"


def check_open_this_page_in_browser_hands_over_the_page_without_tokens(w):
    w.shell()
    w.navigate("https://app.zanvo.test/done?desktop=1700000000&view=list"
               "#access_token=secret-a&refresh_token=secret-r&expires_in=3600")
    mark = w.rec["browser"].mark()
    # View menu from the keyboard: F10 opens the first menu, Right twice opens View; its
    # third item is "Open This Page in Browser".
    w.press("F10")
    w.xdotool("key", "--delay", "200", "Right", "Right", "Down", "Down", "Down", "Return")
    assert w.wait_browser(mark) == ["https://app.zanvo.test/done?desktop=1700000000&view=list"]


FLOOD = 500
FLOOD_REFUSED = "[Zanvo] refused to open ftp outside the app (scheme not allowed)"


def check_a_flood_of_refused_addresses_writes_few_lines(w):
    # A main frame's own file: address never reaches the shell (the engine stops it), so the
    # page sends a scheme that does: each of its navigations is refused, one line each unless
    # the lines are limited.
    shell = w.shell()
    page = w.navigate(w.page_url("app", "/refusal-flood"))
    before = len(shell.diagnostics())
    browser_mark = w.rec["browser"].mark()
    w.js_value("""
      for (let i = 0; i < %d; ++i) {
        location.href = 'ftp://example.test/flood-' + i;
        await new Promise(function (resolve) { setTimeout(resolve, 2); });
      }""" % FLOOD, timeout=120)
    # The window and its page still answer, and an ordinary navigation still loads.
    assert w.js_value("return window.zanvoE2E.pageId;") == page["page"]
    after = w.navigate(w.page_url("crm", "/after-flood"))
    assert after["href"] == w.page_url("crm", "/after-flood"), after
    lines = shell.diagnostics()[before:]
    assert lines == [FLOOD_REFUSED, FLOOD_REFUSED,
                     FLOOD_REFUSED + "; further ones with the scheme ftp are refused without a"
                                     " line for up to a minute"], (len(lines), lines[:5])
    assert w.browser_opens(browser_mark) == []
    assert len(w.visible_windows(shell.pid)) == 1
