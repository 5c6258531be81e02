"""Deep links, the second launch and the browser sign-in, end to end.

The recording browser plays the user: it follows a sign-in start through the backend
stand-in to the return page and opens the zanvoai link that page makes with `gio open`,
so the system launches the shell a second time with the link, which the running copy gets.
"""
import json
import os
import subprocess
import urllib.parse

from harness import waiting

SOCKET = "/tmp/ai_zanvo_desktop_si.sock"
PAGE_LINE = "[Zanvo] deep link to an address that is not a plain page of ours: ignored"
SIGN_IN_LINE = "[Zanvo] sign-in link that this app did not start: ignored"


def page_link(url):
    return "zanvoai://open?url=" + urllib.parse.quote(url, safe="")


def check_second_launch_hands_a_page_link_to_the_running_copy(w):
    shell = w.shell()
    mark = w.rec["reports"].mark()
    status, stderr = w.run_binary(page_link("https://crm.zanvo.test/deals?id=7#tab-2"))
    assert status == 0, (status, stderr)
    load = w.wait_report(mark=mark, kind="load", top=True, what="the linked page")
    # Rebuilt from host, path and a short plain fragment: the query is dropped.
    assert load["href"] == "https://crm.zanvo.test/deals#tab-2", load["href"]
    assert shell.running() and len(w.visible_windows(shell.pid)) == 1
    # The second copy ended before its window-state facility was set up: it wrote no state.
    assert not os.path.exists(w.window_state_file()), "a second launch wrote the window state"


REFUSED_PAGE_LINKS = [
    "http://crm.zanvo.test/plain-http",
    "https://crm.zanvo.test//double-slash",
    "https://crm.zanvo.test/with%20space",
    "https://evil-app.zanvo.test/look-alike",
    "https://crm.zanvo.test:8443/port",
]


def check_page_links_that_are_not_plain_first_party_pages_are_refused(w):
    shell = w.shell()
    page = w.navigate(w.page_url("app", "/waiting-for-links"))
    for index, url in enumerate(REFUSED_PAGE_LINKS):
        before = shell.diagnostics().count(PAGE_LINE)
        status, _ = w.run_binary(page_link(url))
        assert status == 0
        waiting.until(lambda: shell.diagnostics().count(PAGE_LINE) == before + 1, 30,
                      "the refusal of %s" % url)
    assert w.js_value("return window.zanvoE2E.pageId;") == page["page"]


def check_the_system_delivers_links_through_the_desktop_entry(w):
    w.shell()
    mark = w.rec["reports"].mark()
    done = subprocess.run(["gio", "open", page_link("https://agency.zanvo.test/via-the-system")],
                          env=w.env.child_env(), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60)
    assert done.returncode == 0
    load = w.wait_report(mark=mark, kind="load", top=True, what="the page the link names")
    assert load["href"] == "https://agency.zanvo.test/via-the-system"


def check_browser_sign_in_completes_with_the_session_in_the_fragment(w):
    w.shell()
    w.navigate(w.page_url("app", "/login"))
    backend_mark = w.rec["backend"].mark()
    reports_mark = w.rec["reports"].mark()
    w.js("setTimeout(function () { location.href = 'https://backend.zanvo.test/auth/v1/authorize"
         "?provider=google&redirect_to=' + encodeURIComponent("
         "'https://app.zanvo.test/done?stale=1#old'); }, 0);")
    load = w.wait_report(mark=reports_mark, kind="load", top=True, timeout=60,
                         what="the return target after the sign-in")
    [authorize] = w.backend(backend_mark, op="authorize")
    [token] = w.backend(backend_mark, op="token")
    # The backend got the verifier whose challenge the browser carried.
    assert authorize["problems"] == [] and token["problems"] == [], (authorize, token)
    assert json.loads(token["raw_body"]) == {"auth_code": authorize["code"],
                                             "code_verifier": token["verifier"]}
    assert token["raw_body"].startswith('{"auth_code":'), token["raw_body"]
    parts = urllib.parse.urlsplit(load["href"])
    assert (parts.netloc, parts.path) == ("app.zanvo.test", "/done"), load["href"]
    query = urllib.parse.parse_qsl(parts.query)
    assert [k for k, _ in query] == ["desktop"] and query[0][1].isdigit(), parts.query
    fragment = urllib.parse.parse_qsl(parts.fragment)
    answer = token["answer"]
    assert fragment == [("access_token", answer["access_token"]),
                        ("refresh_token", answer["refresh_token"]),
                        ("token_type", "bearer"), ("expires_in", "3600"),
                        ("expires_at", str(answer["expires_at"]))], fragment
    # The page itself sees the session in its fragment.
    hash_seen = w.js_value("return location.hash;")
    assert "access_token=" + answer["access_token"] in hash_seen


def check_the_same_return_link_a_second_time_is_refused(w):
    shell = w.shell()
    links = [e["url"] for e in w.rec["browser"].since(0, event="return-link")]
    assert links, "no return link from an earlier sign-in"
    before = shell.diagnostics().count(SIGN_IN_LINE)
    status, _ = w.run_binary(links[-1])
    assert status == 0
    waiting.until(lambda: shell.diagnostics().count(SIGN_IN_LINE) == before + 1, 30,
                  "the refusal of the repeated return link")


def check_outreach_connection_lands_on_the_crm_page(w):
    w.shell()
    w.navigate(w.page_url("crm", "/outreach/settings"))
    backend_mark = w.rec["backend"].mark()
    reports_mark = w.rec["reports"].mark()
    w.js("setTimeout(function () { location.href = 'https://backend.zanvo.test/functions/v1/"
         "outreach-google?start=1&ds=stale&dc=stale&desktop=other&team=a%20b'; }, 0);")
    load = w.wait_report(mark=reports_mark, kind="load", top=True, timeout=60,
                         what="the CRM page after the outreach connection")
    assert load["href"] == "https://crm.zanvo.test/outreach?connected=1", load["href"]
    [start] = w.backend(backend_mark, op="outreach-start")
    [redeem] = w.backend(backend_mark, op="outreach-redeem")
    assert start["problems"] == [] and redeem["problems"] == [], (start, redeem)
    assert [k for k, _ in urllib.parse.parse_qsl(start["raw_query"])] == [
        "start", "team", "desktop", "ds", "dc"], start["raw_query"]
    assert start["query"]["desktop"] == "zanvoai" and start["query"]["team"] == "a b"
    assert json.loads(redeem["raw_body"]) == {"action": "desktop_redeem", "code": start["code"],
                                              "verifier": redeem["verifier"]}


def check_failed_token_exchange_shows_the_sign_in_dialog(w):
    shell = w.shell()
    page = w.navigate(w.page_url("app", "/login-again"))
    w.env.control(answer={"host": w.hosts["backend"], "path": "/auth/v1/token", "status": 500,
                          "body": '{"error":"boom"}'})
    w.js("setTimeout(function () { location.href = 'https://backend.zanvo.test/auth/v1/authorize"
         "?provider=google&redirect_to=https%3A%2F%2Fapp.zanvo.test%2Fdone'; }, 0);")
    shell.wait_stderr("[Zanvo] browser sign-in could not be finished: HTTP 500", timeout=60)
    dialog = waiting.until(lambda: "Sign-in" in w.window_names(), 30, "the Sign-in dialog")
    assert dialog
    assert w.js_value("return window.zanvoE2E.pageId;") == page["page"]
    for wid in w.xdotool("search", "--name", "^Sign-in$", check=False).split():
        w.xdotool("windowclose", wid, check=False)


NOBODY_CLIENT = r"""
import os, socket, sys
result = {"uid": os.getuid()}
try:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    s.sendall(b"/\0\0/usr/bin/Zanvo\0" + sys.argv[2].encode())
    s.shutdown(socket.SHUT_WR)
    result["read_back"] = len(s.recv(100))
    result["connected"] = True
except OSError as e:
    result["error"] = e.strerror
print(result)
"""


def check_a_connection_from_another_user_is_ignored(w):
    w.shell()
    w.navigate(w.page_url("app", "/before-foreign-link"))
    mark = w.rec["reports"].mark()
    foreign = page_link("https://agency.zanvo.test/from-another-user")
    done = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           "/usr/bin/python3", "-c", NOBODY_CLIENT, SOCKET, foreign],
                          capture_output=True, text=True, timeout=60, cwd="/")
    assert "'uid': 65534" in done.stdout, (done.stdout, done.stderr)
    # Connections are served in order: once a later link of our own user has been handled,
    # the foreign one has been dealt with too.
    status, _ = w.run_binary(page_link("https://crm.zanvo.test/from-our-user"))
    assert status == 0
    load = w.wait_report(mark=mark, kind="load", top=True, what="our own user's link")
    assert load["href"] == "https://crm.zanvo.test/from-our-user"
    hrefs = [r["href"] for r in w.reports(mark, kind="load", top=True)]
    assert "https://agency.zanvo.test/from-another-user" not in hrefs, hrefs


def check_a_stale_socket_after_a_crash_is_replaced(w):
    shell = w.shell()
    shell.kill()  # SIGKILL: no clean-up runs
    assert os.path.exists(SOCKET), "the killed copy left no socket file behind"
    fresh = w.start_shell()
    assert fresh.running()
    mark = w.rec["reports"].mark()
    status, _ = w.run_binary(page_link("https://app.zanvo.test/after-the-crash"))
    assert status == 0
    load = w.wait_report(mark=mark, kind="load", top=True, what="the link after the restart")
    assert load["href"] == "https://app.zanvo.test/after-the-crash"
