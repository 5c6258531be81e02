"""Page commands: first-party pages may raise notifications and nothing else.

Pages call commands through the platform's page bridge (window.__ZANVO_IPC__), which the
notification, dialog and opener scripts use. Calls from origins other than the first-party
ones cannot be made in the window (such pages never load in its main frame, and sub-frames
have no bridge); the check of those origins is covered by the unit tests of the permission
check.
"""
import json

from harness import waiting

BIG_LINK_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>links</title>
<script src="/__e2e/driver.js"></script>
<style>html,body{margin:0;height:100%%}
a{display:block;position:fixed;inset:0;background:#204080;color:#fff;font:40px sans-serif}</style>
</head><body><a id="link" href="%(href)s"%(target)s>%(href)s</a>
<script>
// Registered after the platform's scripts: sees whether one of them cancelled the click.
window.addEventListener('click', function (event) {
  window.zanvoE2E.report('clicked', {defaultPrevented: event.defaultPrevented,
                                      ctrl: event.ctrlKey, trusted: event.isTrusted});
});
</script></body></html>
"""


def invoke(w, command, args=None):
    """Calls a page command from the window's page; returns {"ok", "value"|"error"}."""
    return w.js("return await window.__ZANVO_IPC__.invoke(%s, %s);"
                % (json.dumps(command), json.dumps(args or {})))


def check_notifications_from_each_first_party_application_reach_the_desktop(w):
    w.shell()
    for role in ("app", "crm", "agency"):
        w.navigate(w.page_url(role, "/inbox"))
        mark = w.rec["notifications"].mark()
        title, body = "New lead on " + role, "Body text from " + role
        w.js_value("new Notification(%s, {body: %s}); return true;"
                   % (json.dumps(title), json.dumps(body)))
        shown = waiting.until(lambda: w.notifications(mark), 30,
                              "a notification from the %s page" % role)
        assert len(shown) == 1, shown
        assert (shown[0]["summary"], shown[0]["body"]) == (title, body), shown[0]


def check_direct_notify_call_is_admitted(w):
    w.shell()
    w.navigate(w.page_url("crm", "/direct"))
    mark = w.rec["notifications"].mark()
    result = invoke(w, "plugin:notification|notify",
                    {"options": {"title": "Direct", "body": "called by the page"}})
    assert result["ok"], result
    shown = waiting.until(lambda: w.notifications(mark), 30, "the direct notification")
    assert (shown[0]["summary"], shown[0]["body"]) == ("Direct", "called by the page")


REFUSED = [
    ("plugin:opener|open_url", {"url": "https://example.test/"}),
    ("plugin:dialog|message", {"message": "hello"}),
    ("plugin:updater|check", {}),
    ("plugin:window-state|save_window_state", {"flags": 63}),
    ("plugin:deep-link|get_current", {}),
    ("plugin:window|close", {}),
]


def check_other_commands_are_refused_with_the_acl_message(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/commands"))
    browser_mark = w.rec["browser"].mark()
    for command, args in REFUSED:
        result = invoke(w, command, args)
        assert not result["ok"], (command, result)
        assert result["error"] == "Command %s not allowed by ACL" % command, (command, result)
    result = invoke(w, "greet", {})
    assert not result["ok"] and result["error"] == "Command greet not found", result
    # Nothing happened: the window is still there and nothing went to the browser.
    assert shell.running()
    assert w.js_value("return location.pathname;") == "/commands"
    assert w.browser_opens(browser_mark) == []


def check_alert_shows_nothing_and_confirm_rejects(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/dialogs"))
    windows_before = sorted(w.visible_windows())
    assert w.js_value("return String(window.alert('hello from the page'));") == "undefined"
    result = w.js("return await window.confirm('Delete everything?');")
    assert not result["ok"], result
    assert result["error"] == "Command plugin:dialog|message not allowed by ACL", result
    # By the time the refusal came back, a dialog would have been asked for; none is there.
    assert sorted(w.visible_windows()) == windows_before, w.window_names()
    assert shell.running()


def place_link_page(w, name, href, target_blank):
    path = "/links/%s.html" % name
    w.place_page(w.hosts["app"], path, BIG_LINK_PAGE % {
        "href": href, "target": ' target="_blank"' if target_blank else ""})
    return w.page_url("app", path)


LINK_CLICKS = [
    # name, address, target "_blank", modifier key
    ("blank-first-party", "https://crm.zanvo.test/from-blank", True, None),
    ("blank-external", "https://example.test/from-blank", True, None),
    ("ctrl-click-first-party", "https://agency.zanvo.test/from-ctrl", False, "ctrl"),
    ("shift-click-external", "https://example.test/from-shift", False, "shift"),
]


def check_new_window_link_clicks_open_nothing(w):
    w.shell()
    for name, href, blank, modifier in LINK_CLICKS:
        page = w.navigate(place_link_page(w, name, href, blank))
        reports_mark = w.rec["reports"].mark()
        browser_mark = w.rec["browser"].mark()
        w.click_window(0.5, 0.6, modifier=modifier)
        click = w.wait_report(mark=reports_mark, kind="clicked", page=page["page"],
                              what="the click on the %s link" % name)
        assert click["trusted"] is True, click
        assert click["defaultPrevented"] is True, (name, click)
        # The opener script's request is refused, so the click goes nowhere: the page stays,
        # no window appears and the browser receives nothing.
        assert w.js_value("return location.href;") == page["href"], name
        assert w.reports(reports_mark, kind="load", top=True) == [], name
        assert w.browser_opens(browser_mark) == [], (name, w.browser_opens(browser_mark))
        assert len(w.visible_windows(w.shell().pid)) == 1, name


def check_plain_link_click_still_navigates(w):
    # The counterpart of the check above: without "_blank" or a modifier the script leaves
    # the click alone and the link is followed in the window.
    w.shell()
    target = w.page_url("crm", "/followed")
    page = w.navigate(place_link_page(w, "plain", target, False))
    mark = w.rec["reports"].mark()
    w.click_window(0.5, 0.6)
    click = w.wait_report(mark=mark, kind="clicked", page=page["page"])
    assert click["defaultPrevented"] is False, click
    load = w.wait_report(mark=mark, kind="load", top=True, what="the followed link")
    assert load["href"] == target, load["href"]


# Arguments of 64 levels: the arguments object, "options", then 62 levels of arrays.
AT_THE_BOUND = "(function () { let a = []; for (let i = 1; i < 62; i++) a = [a]; return a; })()"


def check_calls_with_deep_or_odd_arguments_get_an_answer_that_fits(w):
    shell = w.shell()
    w.navigate(w.page_url("app", "/odd-arguments"))
    # At the bound the call goes through; one level more is refused, saying why.
    mark = w.rec["notifications"].mark()
    result = w.js("return await window.__ZANVO_IPC__.invoke('plugin:notification|notify', "
                  "{options: {title: 'At the bound', body: 'deep', extra: %s}});" % AT_THE_BOUND)
    assert result["ok"], result
    shown = waiting.until(lambda: w.notifications(mark), 30, "the notification at the bound")
    assert shown[0]["summary"] == "At the bound", shown[0]
    result = w.js("return await window.__ZANVO_IPC__.invoke('plugin:notification|notify', "
                  "{options: {title: 'Too deep', extra: [%s]}});" % AT_THE_BOUND)
    assert not result["ok"], result
    assert result["error"] == "the command's arguments are nested deeper than 64 levels", result

    # Lone surrogates become U+FFFD, as the engine turns them into UTF-8 everywhere else.
    mark = w.rec["notifications"].mark()
    w.js_value(r"new Notification('\ud800x', {body: 'b\udc00 \ud83d\ude00'}); return true;")
    shown = waiting.until(lambda: w.notifications(mark), 30, "the notification with lone surrogates")
    assert (shown[0]["summary"], shown[0]["body"]) == ("\ufffdx", "b\ufffd \U0001f600"), shown[0]

    # Arguments that JSON cannot hold are refused as such, not as calls from elsewhere.
    result = w.js("const o = {title: 'cycle'}; o.self = o; "
                  "return await window.__ZANVO_IPC__.invoke('plugin:notification|notify', o);")
    assert not result["ok"], result
    assert result["error"].startswith("the command's arguments cannot be written as JSON"), result
    assert shell.running()
    assert w.js_value("return location.pathname;") == "/odd-arguments"
