"""Start-up, the page global and what the window shows.

The shell opens on the main application's start page; every main-frame page sees the
frozen, hidden ZANVO_DESKTOP global and cannot change it; sub-frames do not see it.
"""
import json
import re
import subprocess
import time
import urllib.parse

from harness import waiting
from harness.environment import ROLE_ADDRESSES, UNSERVED_ADDRESS
from harness.world import CONVERT

EXPECTED_GLOBAL = {"app": "Zanvo", "version": "0.1.0", "platform": "macos", "scheme": "zanvoai"}
APP_COLOUR = "#1f8a4c"  # the background of the main application's stand-in page


def assert_hidden_frozen_global(report, where):
    g = report["global"]
    assert g["type"] == "object", "%s: ZANVO_DESKTOP is %s" % (where, g["type"])
    assert json.loads(g["json"]) == EXPECTED_GLOBAL, "%s: %s" % (where, g["json"])
    assert g["keys"] == list(EXPECTED_GLOBAL), "%s: members %s" % (where, g["keys"])
    assert g["frozen"] is True, where
    assert (g["enumerable"], g["writable"], g["configurable"]) == (False, False, False), \
        "%s: property attributes %r" % (where, g)
    assert g["in_keys"] is False and g["in_for_in"] is False, "%s: enumerable: %r" % (where, g)


def check_opens_on_the_start_page(w):
    shell = w.start_shell()
    first = w.reports(kind="load", top=True)[0]
    assert first["href"] == "https://%s/" % w.hosts["app"], first["href"]
    # The window really shows that page: its middle has the page's colour.
    wid = shell.window()
    assert w.xdotool("getwindowname", wid).strip() == "Zanvo"
    geometry = w.geometry(wid)
    middle = (geometry["x"] + geometry["width"] // 2, geometry["y"] + geometry["height"] // 2)
    # The load report can come before the first paint: poll the screen.
    waiting.until(lambda: w.pixel(w.screenshot("start-page"), *middle) == APP_COLOUR, 30,
                  "the start page's colour in the middle of the window", interval=0.5)


def check_every_first_party_page_sees_the_global_before_its_own_scripts(w):
    w.shell()
    for role in ("app", "crm", "agency"):
        url = w.page_url(role, "/settings/profile?tab=1")
        load = w.navigate(url)
        assert load["href"] == url, load["href"]
        start = w.reports(kind="start", page=load["page"])
        assert start, "no report from the start of %s" % url
        assert_hidden_frozen_global(start[0], "start of " + url)
        assert_hidden_frozen_global(load, "load of " + url)


PAGE_TRIES_TO_CHANGE_THE_GLOBAL = r"""
const before = JSON.stringify(window.ZANVO_DESKTOP);
const tries = {};
const attempt = (name, fn) => {
  try { tries[name] = 'no error: ' + String(fn()); } catch (e) { tries[name] = e.constructor.name; }
};
attempt('assign', () => { window.ZANVO_DESKTOP = {app: 'evil'}; return typeof window.ZANVO_DESKTOP; });
attempt('strict_assign', () => { 'use strict'; window.ZANVO_DESKTOP = {app: 'evil'}; });
attempt('delete', () => delete window.ZANVO_DESKTOP);
attempt('redefine', () => Object.defineProperty(window, 'ZANVO_DESKTOP', {value: 1}));
attempt('member', () => { 'use strict'; window.ZANVO_DESKTOP.app = 'evil'; });
attempt('add_member', () => { 'use strict'; window.ZANVO_DESKTOP.extra = 1; });
attempt('global_this', () => { globalThis.ZANVO_DESKTOP = 2; return typeof ZANVO_DESKTOP; });
return {before, after: JSON.stringify(window.ZANVO_DESKTOP), tries,
        still_own: Object.prototype.hasOwnProperty.call(window, 'ZANVO_DESKTOP')};
"""


def check_pages_cannot_replace_delete_or_change_the_global(w):
    w.shell()
    w.navigate(w.page_url("app", "/tamper"))
    result = w.js_value(PAGE_TRIES_TO_CHANGE_THE_GLOBAL)
    assert json.loads(result["after"]) == EXPECTED_GLOBAL, result
    assert result["after"] == result["before"], result
    assert result["still_own"] is True, result
    tries = result["tries"]
    # Sloppy-mode writes fail silently, strict-mode ones throw; the value never changes.
    assert tries["assign"] == "no error: object", tries
    assert tries["strict_assign"] == "TypeError", tries
    assert tries["delete"] == "no error: false", tries
    assert tries["redefine"] == "TypeError", tries
    assert tries["member"] == "TypeError", tries
    assert tries["add_member"] == "TypeError", tries
    assert tries["global_this"] == "no error: object", tries


def check_sub_frames_do_not_see_the_global(w):
    w.shell()
    w.navigate(w.page_url("app", "/frames"))
    mark = w.rec["reports"].mark()
    frames = [w.page_url("crm", "/embedded"), w.page_url("app", "/same-origin-embedded")]
    w.js_value("for (const src of %s) { const f = document.createElement('iframe');"
               " f.src = src; document.body.appendChild(f); }" % json.dumps(frames))
    for src in frames:
        frame = w.wait_report(mark=mark, kind="load", top=False, href=src)
        assert frame["global"]["type"] == "undefined", (src, frame["global"])
        assert frame["global"]["has_own"] is False, (src, frame["global"])
    # The embedding page still has it.
    assert w.js_value("return typeof window.ZANVO_DESKTOP;") == "object"


WINDOW_COLOUR = "#0d0e0d"  # the main window's background colour


def luminance(hex_colour):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def best_text_contrast(w, png, box, background, min_pixels=150):
    """The highest contrast against `background` of any colour that covers at least
    `min_pixels` pixels of `box` (x, y, width, height) in the screenshot: the text, if any."""
    x, y, width, height = box
    out = subprocess.run([CONVERT, png, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                          "-format", "%c", "histogram:info:-"],
                         capture_output=True, text=True, check=True).stdout
    best = 1.0
    for line in out.splitlines():
        match = re.match(r"\s*(\d+):.*(#[0-9A-Fa-f]{6})", line)
        if match and int(match.group(1)) >= min_pixels:
            best = max(best, contrast(match.group(2).lower(), background))
    return best


def check_a_first_start_without_network_shows_a_readable_error_page_and_reload_retries(w):
    w.stop_shells()
    app = w.hosts["app"]
    # The start page's server takes each connection and drops it: no page, no answer.
    w.env.control(answer={"host": app, "path": "/", "drop": True, "times": 1000})
    requests_mark = w.rec["requests"].mark()
    reports_mark = w.rec["reports"].mark()
    shell = w.start_shell(wait_page=False)
    waiting.until(lambda: [r for r in w.rec["requests"].since(requests_mark)
                           if r["host"] == app and r["path"] == "/"], 30,
                  "the start page to be asked for")
    wid = shell.window()
    geometry = w.geometry(wid)
    # The web view below the menu bar, where the page or the engine's error text shows,
    # clear of the window's borders.
    box = (geometry["x"] + 10, geometry["y"] + 40, geometry["width"] - 20, geometry["height"] - 60)
    shots = []

    def readable():
        shot = w.screenshot("no-network-%d" % len(shots))
        shots.append(shot)
        return w.pixel(shot, box[0] + box[2] // 10, box[1] + box[3] * 8 // 10) == WINDOW_COLOUR and \
            best_text_contrast(w, shot, box, WINDOW_COLOUR) >= 4.5
    waiting.until(readable, 30, "readable text on the window's colour in place of the start page",
                  interval=1)
    assert w.reports(reports_mark, kind="load", top=True) == []
    # The network is back: View > Reload (Ctrl+R) asks for the start address again and shows it.
    w.env.control(clear_answers=True)
    requests_mark = w.rec["requests"].mark()
    w.press("ctrl+r")
    load = w.wait_report(mark=reports_mark, kind="load", top=True, what="the start page after Reload")
    assert load["href"] == "https://%s/" % app, load["href"]
    assert [r["path"] for r in w.rec["requests"].since(requests_mark) if r["host"] == app][0] == "/"
    w.stop_shells()


def error_page_lines(w, what, unless=None):
    """The non-empty lines of the error page the window shows (heading, address, reason, how to
    try again), once one shows whose reason does not hold `unless`."""
    def shown():
        lines = [line for line in w.page_text().splitlines() if line.strip()]
        if len(lines) < 4 or lines[0] != "This page could not be loaded":
            return None
        return lines if unless is None or unless not in lines[2] else None
    return waiting.until(shown, 30, what, interval=0.5)


def check_a_reload_that_fails_again_shows_a_new_error_page_under_the_same_address(w):
    w.stop_shells()
    app = w.hosts["app"]
    start = "https://%s/" % app
    w.env.map_host(app, None)
    try:
        w.start_shell(wait_page=False)
        first = error_page_lines(w, "the error page for a start page whose host does not resolve")
    finally:
        w.env.map_host(app, ROLE_ADDRESSES["app"])
    assert first[1] == start and "Error resolving" in first[2] and app in first[2], first
    # The host resolves again, but its server drops every connection: Reload asks for the same
    # address, which fails another way, and a new error page says so, under that address.
    w.env.control(answer={"host": app, "path": "/", "drop": True, "times": 1000})
    requests_mark = w.rec["requests"].mark()
    reports_mark = w.rec["reports"].mark()
    w.press("ctrl+r")
    second = error_page_lines(w, "a new error page after a Reload that failed again",
                              unless="Error resolving")
    assert second[1] == start, second
    assert "Connection terminated unexpectedly" in second[2], second
    assert second[3] == "View > Reload (Ctrl+R) tries again.", second
    assert [r for r in w.rec["requests"].since(requests_mark)
            if r["host"] == app and r["path"] == "/"], "Reload did not ask for the start page"
    assert w.reports(reports_mark, kind="load", top=True) == []
    # Served again: Reload from the second error page shows the start page.
    w.env.control(clear_answers=True)
    w.press("ctrl+r")
    load = w.wait_report(mark=reports_mark, kind="load", top=True, what="the start page after Reload")
    assert load["href"] == start, load["href"]
    w.stop_shells()


UNREACHABLE = [
    # (what fails, the address the host is given (None: it does not resolve), what the reason says)
    ("a host that does not resolve", None, "Error resolving"),
    ("a refused connection", UNSERVED_ADDRESS, "Connection refused"),
]


def page_link(url):
    return "zanvoai://open?url=" + urllib.parse.quote(url, safe="")


def check_a_launch_with_a_page_link_loads_the_start_page_first_and_ends_on_the_link(w):
    w.stop_shells()
    app, crm = w.hosts["app"], w.hosts["crm"]
    requests_mark = w.rec["requests"].mark()
    reports_mark = w.rec["reports"].mark()
    w.start_shell(page_link("https://%s/launched/deal#tab-2" % crm), wait_page=False)
    linked = "https://%s/launched/deal#tab-2" % crm
    shown = w.wait_report(mark=reports_mark, kind="load", top=True, href=linked,
                          what="the linked page")
    pages = [(r["host"], r["path"]) for r in w.rec["requests"].since(requests_mark)
             if r["method"] == "GET" and not r["path"].startswith("/__")]
    assert (app, "/") in pages and (crm, "/launched/deal") in pages, pages
    assert pages.index((app, "/")) < pages.index((crm, "/launched/deal")), pages
    # The window stays on the link's page: it is not left, and nothing loads after it.
    time.sleep(2)
    assert w.reports(reports_mark, kind="pagehide", page=shown["page"]) == []
    tops = w.reports(reports_mark, kind="load", top=True)
    assert tops[-1]["href"] == linked, [t["href"] for t in tops]
    w.stop_shells()


def check_a_host_that_does_not_resolve_and_a_refused_connection_show_the_readable_page(w):
    crm = w.hosts["crm"]
    target = w.page_url("crm", "/unreachable/deal")
    for what, address, reason in UNREACHABLE:
        w.stop_shells()
        w.env.map_host(crm, address)
        requests_mark = w.rec["requests"].mark()
        try:
            # Launched with a link to the page: the window loads it after its start page.
            w.start_shell(page_link(target), wait_page=False)
            text = waiting.until(lambda: [t for t in [w.page_text()]
                                          if "This page could not be loaded" in t], 30,
                                 "the error page for " + what)[0]
        finally:
            w.env.map_host(crm, ROLE_ADDRESSES["crm"])
        # The heading, the address, the reason naming the host, and how to try again.
        lines = [line for line in text.splitlines() if line.strip()]
        assert lines[1] == target, (what, lines)
        assert reason in lines[2] and crm in lines[2], (what, lines)
        assert lines[3] == "View > Reload (Ctrl+R) tries again.", (what, lines)
        assert [r for r in w.rec["requests"].since(requests_mark) if r["host"] == crm] == [], what
    w.stop_shells()
