"""Start-up, the page global and what the window shows.

The shell opens on the main application's start page; every main-frame page sees the
frozen, hidden ZANVO_DESKTOP global and cannot change it; sub-frames do not see it.
"""
import json

from harness import waiting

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
