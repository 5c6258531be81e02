"""The desktop's proxy settings, end to end.

The proxy is set the way GNOME's settings set it (org.gnome.system.proxy through GSettings, in
a session whose XDG_CURRENT_DESKTOP names GNOME). A proxy stand-in tunnels every CONNECT from
an address of its own, so the stand-in servers can tell which requests came through it: the
pages of the web view, the update check at start-up and the sign-in's token exchange all do.
A proxy that asks for the user's password gets the engine's sign-in dialog: it is the user's
own proxy, unlike a server that a page reaches.
"""
import os
import subprocess
import sys
import urllib.parse

from harness import waiting

PROXY_ADDRESS, PROXY_PORT, PROXY_SOURCE = "127.0.0.1", 3128, "127.0.0.8"
MANIFEST = "/storage/v1/object/public/desktop-releases/Zanvo/latest.json"
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standins")


def page_link(url):
    return "zanvoai://open?url=" + urllib.parse.quote(url, safe="")


def requests_to(w, host, path):
    return [r for r in w.rec["requests"].since(0) if r["host"] == host and r["path"] == path]


def set_desktop_proxy(w, port=PROXY_PORT):
    w.env.extra_env["XDG_CURRENT_DESKTOP"] = "GNOME"
    for schema, key, value in [("org.gnome.system.proxy", "mode", "manual"),
                               ("org.gnome.system.proxy.https", "host", PROXY_ADDRESS),
                               ("org.gnome.system.proxy.https", "port", str(port)),
                               ("org.gnome.system.proxy.http", "host", PROXY_ADDRESS),
                               ("org.gnome.system.proxy.http", "port", str(port))]:
        subprocess.run(["gsettings", "set", schema, key, value], env=w.env.child_env(),
                       check=True, capture_output=True)


def check_pages_update_check_and_token_exchange_go_through_the_desktops_proxy(w):
    record = os.path.join(w.env.state, "proxy.jsonl")
    w.env.spawn("proxy", [sys.executable, "-u", os.path.join(STANDINS, "proxy.py"),
                          "--listen", "%s:%d" % (PROXY_ADDRESS, PROXY_PORT),
                          "--source", PROXY_SOURCE, "--record", record],
                env=dict(os.environ), ready_line="ready")
    set_desktop_proxy(w)
    w.start_shell()
    backend, app = w.hosts["backend"], w.hosts["app"]

    # The web view's start page came through the proxy.
    start = requests_to(w, app, "/")
    assert start and all(r["client"] == PROXY_SOURCE for r in start), start
    # So did the program's own update check.
    manifest = waiting.until(lambda: requests_to(w, backend, MANIFEST), 30,
                             "the update check's request")
    assert [r["client"] for r in manifest] == [PROXY_SOURCE], manifest

    # A whole browser sign-in; its token exchange, too, goes through the proxy.
    path = "/proxy-sign-in.html"
    w.place_page(app, path,
                 "<!doctype html><script>setTimeout(function () { location.href = "
                 "'https://%s/auth/v1/authorize?provider=google&redirect_to=' + "
                 "encodeURIComponent('https://%s/after-proxy'); }, 0);</script>" % (backend, app))
    backend_mark = w.rec["backend"].mark()
    reports_mark = w.rec["reports"].mark()
    status, err = w.run_binary(page_link(w.page_url("app", path)))
    assert status == 0, (status, err)
    load = waiting.until(
        lambda: [r for r in w.reports(reports_mark, kind="load", top=True)
                 if r["href"].startswith("https://%s/after-proxy" % app)], 60,
        "the return target after the sign-in")[0]
    [token] = w.backend(backend_mark, op="token")
    assert token["problems"] == [], token
    fragment = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(load["href"]).fragment))
    assert fragment.get("access_token") == token["answer"]["access_token"], load["href"]
    exchanges = requests_to(w, backend, "/auth/v1/token")
    assert [r["client"] for r in exchanges] == [PROXY_SOURCE], exchanges

    with open(record) as f:
        connects = [line for line in f if '"connect"' in line]
    assert any('"%s:443"' % backend in line for line in connects), connects


def check_the_proxys_own_password_request_shows_the_sign_in_dialog(w):
    w.stop_shells()
    record = os.path.join(w.env.state, "proxy-auth.jsonl")
    port = PROXY_PORT + 1
    w.env.spawn("proxy-auth", [sys.executable, "-u", os.path.join(STANDINS, "proxy.py"),
                               "--listen", "%s:%d" % (PROXY_ADDRESS, port), "--source",
                               PROXY_SOURCE, "--record", record, "--require-auth"],
                env=dict(os.environ), ready_line="ready")
    set_desktop_proxy(w, port)
    shell = w.start_shell(wait_page=False)
    waiting.until(lambda: os.path.exists(record) and '"challenged"' in open(record).read(), 30,
                  "the proxy's challenge")
    # The start page waits behind the engine's sign-in dialog, drawn over the view: the
    # view is no longer the window's plain background colour.
    wid = shell.window()

    def dialog_drawn():
        g = w.geometry(wid)
        png = w.screenshot("proxy-sign-in")
        return len({w.pixel(png, g["x"] + int(g["width"] * fx), g["y"] + int(g["height"] * fy))
                    for fx, fy in [(0.1, 0.3), (0.5, 0.5), (0.5, 0.55), (0.9, 0.9)]}) > 1
    waiting.until(dialog_drawn, 30, "the sign-in dialog over the view")
    assert not [l for l in shell.diagnostics() if "request for a password" in l], \
        shell.diagnostics()
