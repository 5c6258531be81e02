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
import json
import os
import re
import subprocess
import sys
import urllib.parse

from harness import waiting
from harness.world import CONVERT

HERE = os.path.dirname(os.path.abspath(__file__))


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
    """Takes the start page's tour in the shell's window and photographs each step."""

    def __init__(self, world, shell, folder):
        self.w = world
        self.shell = shell
        self.folder = folder
        self.steps = []
        # Found once: while a menu is open, its pop-up is a named window of the shell too.
        self.wid = shell.window()

    # --- acting as the user
    def page(self, code):
        """Runs `code` in the window's page. A page that was just left may still hold a poll
        of the command channel, which swallows one command: then the command goes again."""
        for attempt in range(4):
            try:
                return self.w.js_value(code, timeout=12)
            except waiting.Timeout:
                if attempt == 3:
                    raise

    def click(self, element_id):
        """Clicks the middle of a page element, found from the page's own layout."""
        box = self.page("""
          const r = document.getElementById(%s).getBoundingClientRect();
          return {x: r.left + r.width / 2, y: r.top + r.height / 2,
                  width: innerWidth, height: innerHeight};""" % json.dumps(element_id))
        wid = self.wid
        g = self.w.geometry(wid)
        # The web view fills the window below the menu bar.
        x = int(box["x"] + g["width"] - box["width"])
        y = int(box["y"] + g["height"] - box["height"])
        self.w.xdotool("windowactivate", "--sync", wid, check=False)
        self.w.xdotool("mousemove", "--window", wid, str(x), str(y))
        self.w.xdotool("click", "1")

    def loads(self, action, predicate, what):
        """Does `action` and waits for the window's next page whose address passes."""
        mark = self.w.rec["reports"].mark()
        action()
        return self.w.wait_report(mark=mark, kind="load", top=True, timeout=60, what=what,
                                  href=predicate)

    def narrate(self, text):
        """Shows what happened outside the window in a banner at the foot of the page."""
        self.page("""
          let banner = document.getElementById('demo-narrator');
          if (!banner) {
            banner = document.createElement('div');
            banner.id = 'demo-narrator';
            banner.style.cssText = 'position:fixed;left:0;right:0;bottom:0;padding:10px 16px;' +
              'background:#0d0e0d;color:#f5f3ec;font:15px sans-serif;white-space:pre-wrap';
            document.body.appendChild(banner);
          }
          banner.textContent = %s;
          await new Promise(function (done) {
            requestAnimationFrame(function () { requestAnimationFrame(done); }); });""" %
                        json.dumps(text))

    def photo(self, name, caption):
        """A screenshot of the shell's window with its menu bar, cut from the screen's so that
        an open menu, a window of its own, shows too."""
        shot = self.w.screenshot(name)
        info = subprocess.run(["xwininfo", "-id", self.wid], env=self.w.env.child_env(),
                              check=True, capture_output=True, text=True, timeout=30).stdout
        box = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):"
                              r"\s*(-?\d+)", info, re.M))
        crop = "%sx%s+%s+%s" % (box["Width"], box["Height"], box["Absolute upper-left X"],
                                box["Absolute upper-left Y"])
        path = os.path.join(self.folder, name + ".png")
        subprocess.run([CONVERT, shot, "-crop", crop, "+repage", path], check=True,
                       capture_output=True, timeout=60)
        self.steps.append((path, caption))
        print("  %s\n      %s" % (path, caption), flush=True)

    def painted(self, element_id):
        """Waits until the page is on screen: the element's layout is known after a frame."""
        self.page("""
          document.getElementById(%s);
          await new Promise(function (done) {
            requestAnimationFrame(function () { requestAnimationFrame(done); }); });""" %
                        json.dumps(element_id))

    # --- the steps
    def take(self):
        app, crm, agency = (self.w.hosts[r] for r in ("app", "crm", "agency"))
        on = lambda host, path=None: (lambda href: urllib.parse.urlsplit(href).hostname == host
                                      and (path is None or urllib.parse.urlsplit(href).path == path))
        self.painted("tour")
        self.photo("01-start-page", "the start page with the tour, in the shell's window")

        self.loads(lambda: self.click("tour-crm"), on(crm), "the CRM")
        self.painted("back")
        self.photo("02-crm-stays", "a CRM link: first-party, so it loads in the window")
        self.loads(lambda: self.click("back"), on(app), "the start page")

        self.loads(lambda: self.click("tour-agency"), on(agency), "the agency app")
        self.painted("back")
        # The menu bar by keyboard, as a user without a mouse: F10 opens the first menu, two
        # steps right is View, and its first item is Reload.
        self.w.press("F10", "Right", "Right", "Down")
        self.photo("03-view-menu", "the View menu: Reload, Go to Start Page, Open in Browser")
        self.loads(lambda: self.w.press("Return"), on(agency), "the agency app reloaded")
        self.narrate("View > Reload (Ctrl+R) loaded this page again.")
        self.photo("04-menu-reload", "the menu's Reload on the agency app")

        self.loads(lambda: self.w.press("ctrl+shift+h"), on(app), "the start page")
        self.narrate("View > Go to Start Page (Ctrl+Shift+H) came back here.")
        self.photo("05-menu-start-page", "the menu's Go to Start Page (Ctrl+Shift+H)")

        for element_id, name, what in (
                ("tour-browser", "06-browser-without-token", "an outside link"),
                ("tour-mail", "07-mailto", "a mailto link")):
            mark = self.w.rec["browser"].mark()
            self.click(element_id)
            got = self.w.wait_browser(mark, timeout=60)[0]
            self.narrate("The system browser received:\n%s\nThe window stayed on this page." % got)
            self.photo(name, "%s: the system browser received %s" % (what, got))

        mark = self.w.rec["reports"].mark()
        self.click("tour-signin")
        self.w.wait_report(mark=mark, kind="load", top=True, timeout=90,
                           what="the session handed to the start page",
                           href=lambda h: "access_token=" in urllib.parse.urlsplit(h).fragment)
        signed = [e for e in self.w.backend() if e.get("op") == "token" and not e["problems"]]
        self.painted("signed-in")
        self.narrate("Sign in with Google: the browser signed in at the backend, the code came "
                     "back as a zanvoai: link,\nthe shell exchanged it (%d token exchange) and "
                     "handed the session to this page." % len(signed))
        self.photo("08-sign-in", "Sign in with Google, completed against the stand-in backend")

        mark = self.w.rec["notifications"].mark()
        self.click("tour-notify")
        shown = waiting.until(lambda: self.w.notifications(mark), 60, "the notification")[0]
        self.narrate("Notification shown by the desktop: \"%s\" / \"%s\"" %
                     (shown["summary"], shown["body"]))
        self.photo("09-notification", "a notification raised by the page: %r" % shown["summary"])

        self.loads(lambda: self.click("tour-open"), on(crm, "/from-window-open"),
                   "the window.open address")
        windows = len(self.w.visible_windows(self.shell.pid))
        self.narrate("window.open of a CRM page loaded it in this window (%d window)." % windows)
        self.photo("10-window-open", "window.open: the CRM page loads in the one window")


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
