"""The demo's tour (scripts/run.sh without a display), taken as the demo takes it, so that the
demo keeps showing what the shell does: each step must happen, and leave its screenshot."""
import os
import subprocess
import urllib.parse

from demo import GAP, HOME_KEYS, Tour
from harness.environment import SYSTEM_PYTHON
from harness.world import CONVERT

SENT = "https://www.example.com/report?ref=tour&access_token=demo-secret"
ARRIVED = "https://www.example.com/report?ref=tour"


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


def picture_width(path):
    done = subprocess.run(["identify", "-format", "%w", path], capture_output=True, text=True,
                          check=True, timeout=60)
    return int(done.stdout)


def gtk_label(w, accelerator):
    """How GTK writes an accelerator in a menu item, as the shell's menu shows it."""
    script = ("import gi, sys; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
              "print(Gtk.accelerator_get_label(*Gtk.accelerator_parse(sys.argv[1])))")
    done = subprocess.run([SYSTEM_PYTHON, "-c", script, accelerator], env=w.env.child_env(),
                          capture_output=True, text=True, check=True, timeout=60)
    return done.stdout.strip()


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
    expected = {"06-browser-without-token": "Browser: " + ARRIVED,
                "07-mailto": "Mail: mailto:hello@zanvo.test",
                "09-notification": "Notification: " + notification["summary"]}
    assert sorted(tour.proofs) == sorted(expected), sorted(tour.proofs)
    for name, title in expected.items():
        proof = tour.proofs[name]
        assert proof["title"].startswith(title), (name, proof["title"])
        x, y, width, height = proof["box"]
        assert width >= 200 and height >= 50, (name, proof["box"])
        picture = os.path.join(folder, name + ".png")
        changed = differing_pixels(picture, proof["at"], tour.start_screen, (x, y),
                                   (width, height))
        assert changed > 0.5 * width * height, \
            "%s: only %d of the %dx%d pixels of the stand-in's window differ from the start " \
            "page" % (name, changed, width, height)
        # The picture holds the two windows and no stretch of empty screen beyond them: at
        # most as wide as both side by side, and as tall as both one above the other.
        _, _, window_width, window_height = proof["window"]
        picture_size = proof["size"]
        assert picture_width(picture) == picture_size[0], (name, picture_size)
        assert picture_size[0] <= window_width + width, (name, picture_size, proof)
        assert picture_size[1] <= window_height + GAP + height, (name, picture_size, proof)
    # The notification comes up in the screen's corner, away from the window: its picture is
    # the notification above the window, right edges level, and nothing else.
    proof = tour.proofs["09-notification"]
    _, _, window_width, window_height = proof["window"]
    _, _, width, height = proof["box"]
    assert proof["stacked"], proof
    assert proof["size"] == (max(window_width, width), height + GAP + window_height), proof
    assert proof["at"] == (proof["size"][0] - width, 0), proof
    # Reload loaded the page again: the count of its loads that it shows went up by one.
    counts = tour.shown["04-menu-reload"]
    assert counts["after"] == counts["before"] + 1, counts
    assert "from %(before)d to %(after)d" % counts in dict(
        (os.path.basename(p), c) for p, c in tour.steps)["04-menu-reload.png"]
    # The outside link: what the page sent (shown on the page) and what arrived at the browser,
    # both in the caption.
    assert tour.shown["01-start-page"]["tour-browser-sent"] == SENT, tour.shown
    caption = dict((os.path.basename(p), c) for p, c in tour.steps)["06-browser-without-token.png"]
    assert SENT in caption and "as %s:" % ARRIVED in caption, caption
    # The start page names the menu's keys as the menu shows them.
    menu_line = tour.shown["01-start-page"]["tour-menu"]
    for accelerator in ("<Control>r", "<Control><Shift>h"):
        label = gtk_label(w, accelerator)
        assert "(%s)" % label in menu_line, (label, menu_line)
    assert gtk_label(w, "<Control><Shift>h") == HOME_KEYS
    # What left for the system browser: the outside page without its token, the mail link,
    # and the sign-in start (rewritten with a PKCE challenge).
    opened = w.browser_opens(browser_mark)
    assert opened[0] == ARRIVED, opened
    assert opened[1].startswith("mailto:hello@zanvo.test"), opened
    start = urllib.parse.urlsplit(opened[2])
    assert (start.hostname, start.path) == (w.hosts["backend"], "/auth/v1/authorize"), opened
    assert "code_challenge" in urllib.parse.parse_qs(start.query), opened
    assert not any("access_token" in url for url in opened), opened
    assert len(w.visible_windows(shell.pid)) == 1
