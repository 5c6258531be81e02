#!/usr/bin/env python3
"""The demo: the shell on its local profile, against the stand-ins, in a private world.

    demo.py --build-dir build [--binary build/Zanvo] [--screenshots build/demo]

The main application's stand-in start page holds a short tour of what the shell does. With a
local X display in $DISPLAY the shell opens there and the demo lasts until its window is
closed: take the tour by hand. Without one it runs under Xvfb and takes the tour itself, as a
user would (real clicks and key presses with xdotool), writes a screenshot of each step into
the screenshots folder, prints each one's path with what it shows, and ends.
"""
import argparse
import os
import re
import subprocess
import sys
import urllib.parse

from harness import waiting
from harness.world import CONVERT

HERE = os.path.dirname(os.path.abspath(__file__))
# Between a stand-in's window and the shell's when a picture sets one above the other.
GAP = 16


def show_standins(env):
    """Lets the stand-in browser (and mail program) and the notification service show what
    they receive in windows of their own, so that the tour's pictures show those steps."""
    env.set_browser(show_window=True)
    open(os.path.join(env.state, "notifications.jsonl.show"), "w").close()


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--binary")
    parser.add_argument("--screenshots", help="folder for the tour's screenshots")
    return parser.parse_args()


def local_display():
    display = os.environ.get("DISPLAY", "")
    # Only a display on this machine's socket can be reached from the private network.
    if display.startswith(":") and os.path.exists("/tmp/.X11-unix/X" + display[1:].split(".")[0]):
        return display
    return None


class Tour:
    """Takes the start page's tour in the shell's window and photographs each step.

    It acts only from outside, as a user: clicks where the page's elements are (each tour page
    reports its layout once painted), keys, and the menu. The stand-in browser, mail program and
    notification service show what they received in small windows of their own, which the
    picture of that step takes in; what happens out of sight (the backend) goes into the caption
    under each screenshot."""

    def __init__(self, world, shell, folder):
        self.w = world
        self.shell = shell
        self.folder = folder
        self.steps = []
        # What the pages showed, by step: {"04-menu-reload": {"before": 1, "after": 2}, ...}.
        self.shown = {}
        # Per picture that shows a stand-in's window: its title, where it was on the screen
        # and the full screenshot the picture was cut from.
        self.proofs = {}
        self.start_screen = None  # the full screenshot of the start page
        show_standins(world.env)
        # Found once: while a menu is open, its pop-up is a named window of the shell too.
        self.wid = shell.window()
        self.page = world.reports(kind="load", top=True)[-1]["page"]

    # --- acting as the user
    def layout(self):
        """The current page's layout, reported once the page has been painted."""
        return self.w.wait_report(kind="layout", page=self.page, timeout=60,
                                  what="the page's layout")

    def click(self, element_id):
        """Clicks the middle of a tour element of the current page."""
        layout = self.layout()
        box = layout["boxes"][element_id]
        g = self.w.geometry(self.wid)
        # The web view fills the window below the menu bar.
        x = int(box["x"] + g["width"] - layout["width"])
        y = int(box["y"] + g["height"] - layout["height"])
        self.w.xdotool("windowactivate", "--sync", self.wid, check=False)
        self.w.xdotool("mousemove", "--window", self.wid, str(x), str(y))
        self.w.xdotool("click", "1")

    def loads(self, action, predicate, what):
        """Does `action`, waits for the window's next page whose address passes and for it to
        be painted."""
        mark = self.w.rec["reports"].mark()
        action()
        load = self.w.wait_report(mark=mark, kind="load", top=True, timeout=60, what=what,
                                  href=predicate)
        self.page = load["page"]
        self.layout()
        return load

    def popups(self):
        """The shell's visible windows other than its main one: open menus."""
        return [wid for wid in self.w.visible_windows(self.shell.pid) if wid != self.wid]

    def next_menu(self, keys, seen):
        """Presses keys with the menu bar active and waits for a menu not seen before."""
        self.w.xdotool("key", *keys)
        shown = waiting.until(lambda: [p for p in self.popups() if p not in seen], 30,
                              "a menu to open")
        seen.extend(shown)

    def box(self, wid):
        """Where a window's own area is on the screen: (x, y, width, height)."""
        info = subprocess.run(["xwininfo", "-id", wid], env=self.w.env.child_env(),
                              check=True, capture_output=True, text=True, timeout=30).stdout
        box = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):"
                              r"\s*(-?\d+)", info, re.M))
        return (int(box["Absolute upper-left X"]), int(box["Absolute upper-left Y"]),
                int(box["Width"]), int(box["Height"]))

    def standin_windows(self):
        """The stand-ins' windows on the screen, as the window manager lists them:
        [(window id, title)]."""
        done = subprocess.run(["wmctrl", "-l"], env=self.w.env.child_env(), capture_output=True,
                              text=True, timeout=30)
        found = []
        for line in done.stdout.splitlines():
            parts = line.split(None, 3)
            if len(parts) == 4 and parts[3].startswith(("Browser: ", "Mail: ", "Notification: ")):
                found.append((parts[0], parts[3]))
        return found

    def standin_window(self, title):
        """Waits for the stand-in's window of that title and returns its id."""
        def probe():
            return [wid for wid, shown in self.standin_windows() if shown == title]
        return waiting.until(probe, 60, "a window titled %r" % title)[0]

    def dismiss(self, wid):
        """Closes a stand-in's window, as the user would once they have seen it."""
        subprocess.run(["wmctrl", "-i", "-c", wid], env=self.w.env.child_env(),
                       capture_output=True, timeout=30)
        waiting.until(lambda: wid not in [w for w, _ in self.standin_windows()], 30,
                      "the window %s to close" % wid)

    def photo(self, name, caption, standin=None, window_screen=None):
        """The shell's window, with its menu bar and any open menu, cut from the screen, and
        the caption underneath. With a stand-in's window (id, title), the picture takes in the
        part of the screen that shows both; or, given the screen before the stand-in's window
        came up (window_screen), the stand-in's window cut out, its right edge level with the
        shell's window cut out below it, GAP apart: a window that comes up in a corner of the
        screen, away from the shell's, then leaves no stretch of empty screen in the picture."""
        shot = self.w.screenshot(name)
        x, y, width, height = self.box(self.wid)
        picture = [shot, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage"]
        if standin:
            sx, sy, sw, sh = self.box(standin[0])
            if window_screen:
                picture = [shot, "-crop", "%dx%d+%d+%d" % (sw, sh, sx, sy), "+repage",
                           "(", "-size", "1x%d" % GAP, "xc:#0d0e0d", ")",
                           "(", window_screen, "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                           "+repage", ")", "-background", "#0d0e0d", "-gravity", "East",
                           "-append", "-gravity", "NorthWest"]
                window = (x, y, width, height)
                width, height = max(width, sw), sh + GAP + height
                at = (width - sw, 0)
            else:
                window = (x, y, width, height)
                right, bottom = max(x + width, sx + sw), max(y + height, sy + sh)
                x, y = min(x, sx), min(y, sy)
                width, height = right - x, bottom - y
                at = (sx - x, sy - y)
                picture = [shot, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage"]
            self.proofs[name] = {"title": standin[1], "box": (sx, sy, sw, sh), "screen": shot,
                                 "at": at, "size": (width, height), "window": window,
                                 "stacked": bool(window_screen)}
        if self.start_screen is None:
            self.start_screen = shot
        path = os.path.join(self.folder, name + ".png")
        subprocess.run([CONVERT] + picture + [
                        "(", "-size", "%dx" % (width - 24), "-background", "#0d0e0d",
                        "-fill", "#f5f3ec", "-pointsize", "18", "-bordercolor", "#0d0e0d",
                        "caption:" + caption.replace("%", "%%"), "-border", "12", ")",
                        "-append", path], check=True, capture_output=True, timeout=60)
        self.steps.append((path, caption))
        print("  %s\n      %s" % (path, caption), flush=True)

    # --- the steps
    def take(self):
        app, crm, agency = (self.w.hosts[r] for r in ("app", "crm", "agency"))

        def on(host, path=None):
            def passes(href):
                parts = urllib.parse.urlsplit(href)
                return parts.hostname == host and (path is None or parts.path == path)
            return passes

        self.layout()
        self.photo("01-start-page", "The start page: a tour of what the shell does.")

        self.loads(lambda: self.click("tour-crm"), on(crm), "the CRM")
        self.photo("02-crm-stays", "A link to the CRM: a first-party page, so it loads in the "
                   "window.")
        self.loads(lambda: self.click("back"), on(app), "the start page")

        self.loads(lambda: self.click("tour-agency"), on(agency), "the agency app")
        # The menu bar by keyboard, as a user without a mouse: F10 opens the first menu, and
        # two steps right is View.
        self.w.xdotool("windowactivate", "--sync", self.wid, check=False)
        seen = []
        self.next_menu(["F10"], seen)
        self.next_menu(["Right"], seen)
        self.next_menu(["Right"], seen)
        self.photo("03-view-menu", "The View menu: Reload, Go to Start Page, Open This Page in "
                   "Browser.")
        # Its first item (Home selects it), Reload, chosen in the open menu. The page counts
        # its loads in the window and shows the count.
        before = load_count(self.layout())
        self.loads(lambda: self.w.xdotool("key", "Home", "Return"), on(agency),
                   "the agency app reloaded")
        after = load_count(self.layout())
        self.shown["04-menu-reload"] = {"before": before, "after": after}
        self.photo("04-menu-reload", "View > Reload loaded the agency app again: the page's "
                   "count of its loads in this window went from %d to %d." % (before, after))

        self.loads(lambda: self.w.press("ctrl+shift+h"), on(app), "the start page")
        self.photo("05-menu-start-page", "View > Go to Start Page (%s) came back to the start "
                   "page." % HOME_KEYS)

        self.shown["01-start-page"] = self.layout()["shown"]
        sent = self.shown["01-start-page"]["tour-browser-sent"]
        for element_id, name, what, program, kind in (
                ("tour-browser", "06-browser-without-token", "An outside link, sent as %s, "
                 "went to the system browser (its window, in front) as %s: the session token "
                 "stayed behind; the shell's window stayed.", None, "Browser"),
                ("tour-mail", "07-mailto", "A mail link went to %s (its window, in front) as "
                 "%s; the shell's window stayed.", "the mail program", "Mail")):
            mark = self.w.rec["browser"].mark()
            self.click(element_id)
            got = self.w.wait_browser(mark, timeout=60)[0]
            title = "%s: %s" % (kind, got)
            standin = (self.standin_window(title), title)
            self.photo(name, what % (program or sent, got), standin)
            self.dismiss(standin[0])

        self.loads(lambda: self.click("tour-signin"),
                   lambda h: "access_token=" in urllib.parse.urlsplit(h).fragment,
                   "the session handed to the start page")
        exchanges = [e for e in self.w.backend() if e.get("op") == "token" and not e["problems"]]
        self.photo("08-sign-in", "Sign in with Google: the browser signed in at the backend, the "
                   "code came back as a zanvoai: link, the shell exchanged it at the backend "
                   "(%d exchange) and handed the session to the page." % len(exchanges))

        mark = self.w.rec["notifications"].mark()
        before = self.w.screenshot("09-before-notification")
        self.click("tour-notify")
        shown = waiting.until(lambda: self.w.notifications(mark), 60, "the notification")[0]
        title = "Notification: " + shown["summary"]
        standin = (self.standin_window(title), title)
        self.photo("09-notification", "The page raised a desktop notification (above), drawn "
                   "by the desktop in the top right corner of the screen: \"%s\" / \"%s\"."
                   % (shown["summary"], shown["body"]), standin, window_screen=before)
        self.dismiss(standin[0])

        self.loads(lambda: self.click("tour-open"), on(crm, "/from-window-open"),
                   "the window.open address")
        windows = 1 + len(self.popups())
        self.photo("10-window-open", "window.open of a CRM page loaded it in this window "
                   "(%d window)." % windows)


# Go to Start Page's keys as the menu shows them (GTK's spelling), and so as the start page
# names them.
HOME_KEYS = "Shift+Ctrl+H"


def load_count(layout):
    """The count of its loads that a tour page shows ("Loaded 2 times in this window")."""
    found = re.search(r"\d+", layout["shown"]["loads"])
    assert found, layout["shown"]
    return int(found.group())


def demo(args, display):
    from harness.environment import Environment
    from harness.world import World

    build_dir = os.path.abspath(args.build_dir)
    binary = os.path.abspath(args.binary or os.path.join(build_dir, "Zanvo"))
    folder = os.path.abspath(args.screenshots or os.path.join(build_dir, "demo"))
    if not os.path.isfile(binary):
        print("the shell is not built (%s)" % binary)
        return 1
    env = Environment(os.path.join(build_dir, "demo-run"), build_dir, binary,
                      host_display=display)
    try:
        env.start()
        print("stand-ins up: https://%s/ (and %s, %s; backend %s)" % (
            env.hosts["app"], env.hosts["crm"], env.hosts["agency"], env.hosts["backend"]))
        artifacts = os.path.join(env.root, "artifacts")
        os.makedirs(artifacts, exist_ok=True)
        world = World(env, artifacts)
        show_standins(env)
        shell = world.start_shell(timeout=90)
        print("the shell shows https://%s/ with a tour of what it does" % env.hosts["app"])
        if display:
            print("close the Zanvo window to end the demo")
            shell.proc.wait()
            return 0
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.endswith(".png"):
                os.remove(os.path.join(folder, name))
        print("no display: taking the tour under Xvfb; screenshots:")
        tour = Tour(world, shell, folder)
        try:
            tour.take()
        except (waiting.Timeout, AssertionError) as e:
            print("the tour stopped: %s" % e)
            world.save_logs()
            print("logs: %s" % env.root)
            return 1
        print("%d screenshots in %s" % (len(tour.steps), folder))
        shell.quit()
        return 0
    finally:
        env.stop()


def main():
    args = parse()
    sys.path.insert(0, HERE)
    from harness import namespace
    display = local_display()
    namespace.enter(__file__, sys.argv[1:])
    namespace.run_as_init(lambda: demo(args, display))


if __name__ == "__main__":
    main()
