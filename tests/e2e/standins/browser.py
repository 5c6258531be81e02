#!/usr/bin/env python3
"""The recording "system browser": the default handler for http, https, mailto, tel and sms.

Appends each address it is given to browser.jsonl in the directory named by
ZANVO_E2E_STATE. For a sign-in start on the backend (the OAuth start or the outreach
connection) it can also play the user's part: follow the backend's redirects to the
return page and do what that page does, turning its code and state into a link of the
program's scheme, which it opens with `gio open` so the system launches the shell.
Whether it does is set by <state>/browser.json: {"follow_sign_in": true|false}.

With {"show_window": true} there (the demo's tour sets it) it also shows each address it
does not follow in a small window, as the browser or, for a mailto: address, the mail
program, titled "Browser: <address>" or "Mail: <address>"; it ends when the last is closed.
"""
import json
import os
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def settings(state):
    try:
        with open(os.path.join(state, "browser.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def note(state, entry):
    entry["time"] = time.time()
    entry["pid"] = os.getpid()
    with open(os.path.join(state, "browser.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


def is_sign_in_start(url, backend):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme != "https" or parts.hostname != backend:
        return False
    if parts.path == "/auth/v1/authorize":
        return True
    query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
    return parts.path == "/functions/v1/outreach-google" and "start" in query


def follow(state, url, cafile, app_host):
    """Follows redirects until the return page, then builds the link that page would open."""
    context = ssl.create_default_context(cafile=cafile)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), NoRedirect)
    for _ in range(10):
        parts = urllib.parse.urlsplit(url)
        if parts.hostname == app_host and parts.path == "/desktop-return.html":
            # Load the return page as a browser would (its server records the visit) ...
            try:
                opener.open(url, timeout=20).read()
            except urllib.error.URLError:
                pass
            # ... and do what its script does.
            query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
            scheme = query.get("app") or "zanvoai"
            link = "%s://open?%s" % (scheme, urllib.parse.urlencode(
                {"code": query.get("code", ""), "ds": query.get("ds", "")}))
            return link
        try:
            answer = opener.open(url, timeout=20)
            note(state, {"event": "follow-stopped", "url": url, "status": answer.status})
            return None
        except urllib.error.HTTPError as e:
            if e.code in (301, 302, 303, 307, 308) and e.headers.get("Location"):
                url = urllib.parse.urljoin(url, e.headers["Location"])
                continue
            note(state, {"event": "follow-failed", "url": url, "status": e.code})
            return None
        except urllib.error.URLError as e:
            note(state, {"event": "follow-failed", "url": url, "error": str(e.reason)})
            return None
    return None


def show(urls):
    """One window per address, until the user (or the tour) closes the last of them."""
    from card import card
    from gi.repository import GLib, Gtk
    open_windows = []

    def closed(window):
        open_windows.remove(window)
        if not open_windows:
            Gtk.main_quit()

    for url in urls:
        if urllib.parse.urlsplit(url).scheme == "mailto":
            window = card("Mail: " + url, "The mail program received a new message to write",
                          [url])
        else:
            window = card("Browser: " + url, "The system browser opened this address", [url])
        window.connect("destroy", closed)
        open_windows.append(window)
        window.show_all()
    GLib.timeout_add_seconds(600, Gtk.main_quit)  # never outlives a forgotten demo by long
    Gtk.main()


def main():
    state = os.environ["ZANVO_E2E_STATE"]
    shown = []
    for url in sys.argv[1:]:
        note(state, {"event": "open", "url": url})
        config = settings(state)
        if config.get("show_window") and not is_sign_in_start(url, config.get("backend_host")):
            shown.append(url)
        if config.get("follow_sign_in") and is_sign_in_start(url, config.get("backend_host")):
            link = follow(state, url, config.get("cafile"), config.get("app_host"))
            if link:
                note(state, {"event": "return-link", "url": link})
                # What gio launches keeps these streams: its output lands in this file.
                with open(os.path.join(state, "launched.log"), "a") as log:
                    done = subprocess.run(["gio", "open", link], stdout=log, stderr=log,
                                          stdin=subprocess.DEVNULL)
                note(state, {"event": "gio-open", "url": link, "status": done.returncode})
    if shown:
        show(shown)


if __name__ == "__main__":
    main()
