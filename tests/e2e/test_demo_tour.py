"""The demo's tour (scripts/run.sh without a display), taken as the demo takes it, so that the
demo keeps showing what the shell does: each step must happen, and leave its screenshot."""
import os
import subprocess
import urllib.parse

from demo import Tour
from harness.world import CONVERT


def differing_pixels(first, first_at, second, second_at, size):
    """How many pixels of a width x height area differ between two pictures, each read at its
    own top left corner."""
    crops = []
    for picture, (x, y) in ((first, first_at), (second, second_at)):
        crop = "%s-%d-%d.png" % (picture[:-4], x, y)
        subprocess.run([CONVERT, picture, "-crop", "%dx%d+%d+%d" % (size + (x, y)), "+repage",
                        crop], check=True, capture_output=True, timeout=60)
        crops.append(crop)
    done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "5%"] + crops + ["null:"],
                          capture_output=True, text=True, timeout=60)
    return float(done.stderr.split()[0])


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
    # The steps that happen outside the shell show it: the picture takes in the window of the
    # stand-in that received the address (or drew the notification), named by its title, and
    # where that window is the picture differs from the screen of the start page.
    notification = w.notifications()[-1]
    expected = {"06-browser-without-token": "Browser: https://www.example.com/report?ref=tour",
                "07-mailto": "Mail: mailto:hello@zanvo.test",
                "09-notification": "Notification: " + notification["summary"]}
    assert sorted(tour.proofs) == sorted(expected), sorted(tour.proofs)
    for name, title in expected.items():
        proof = tour.proofs[name]
        assert proof["title"].startswith(title), (name, proof["title"])
        x, y, width, height = proof["box"]
        assert width >= 200 and height >= 50, (name, proof["box"])
        picture = os.path.join(folder, name + ".png")
        origin = proof["origin"]
        changed = differing_pixels(picture, (x - origin[0], y - origin[1]), tour.start_screen,
                                   (x, y), (width, height))
        assert changed > 0.5 * width * height, \
            "%s: only %d of the %dx%d pixels of the stand-in's window differ from the start " \
            "page" % (name, changed, width, height)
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
