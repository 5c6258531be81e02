"""The demo's tour (scripts/run.sh without a display), taken as the demo takes it, so that the
demo keeps showing what the shell does: each step must happen, and leave its screenshot."""
import os
import urllib.parse

from demo import Tour


def check_the_tour_runs_every_step_with_a_screenshot(w):
    shell = w.start_shell()
    folder = os.path.join(w.artifacts, "tour")
    os.makedirs(folder, exist_ok=True)
    browser_mark = w.rec["browser"].mark()
    tour = Tour(w, shell, folder)
    tour.take()
    names = [os.path.basename(path) for path, _ in tour.steps]
    assert names == ["01-start-page.png", "02-crm-stays.png", "03-view-menu.png",
                     "04-menu-reload.png", "05-menu-start-page.png",
                     "06-browser-without-token.png", "07-mailto.png", "08-sign-in.png",
                     "09-notification.png", "10-window-open.png"], names
    for path, _ in tour.steps:
        assert os.path.getsize(path) > 0, path
    # What left for the system browser: the outside page without its token, the mail link,
    # and the sign-in start (rewritten with a PKCE challenge).
    opened = w.browser_opens(browser_mark)
    assert opened[0] == "https://www.example.com/report?ref=tour", opened
    assert opened[1].startswith("mailto:hello@zanvo.test"), opened
    start = urllib.parse.urlsplit(opened[2])
    assert (start.hostname, start.path) == (w.hosts["backend"], "/auth/v1/authorize"), opened
    assert "code_challenge" in urllib.parse.parse_qs(start.query), opened
    assert not any("access_token" in url for url in opened), opened
    assert len(w.visible_windows(shell.pid)) == 1
