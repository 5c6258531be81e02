"""What a scenario works with: the environment, the shell under test and the observations."""
import json
import os
import shutil
import subprocess
import time

from . import waiting
from .environment import SYSTEM_PYTHON
from .records import records

CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
IMPORT = "/usr/bin/import" if os.path.exists("/usr/bin/import") else "import"
READ_CLIPBOARD = ("import gi; gi.require_version('Gdk', '3.0'); gi.require_version('Gtk', '3.0');"
                  " from gi.repository import Gdk, Gtk;"
                  " print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")


class Shell:
    """One running copy of the shell, its standard error kept in a file."""

    def __init__(self, world, args, name):
        self.world = world
        self.name = name
        self.stderr_path = os.path.join(world.env.root, "logs", name + ".stderr")
        self.stdout_path = os.path.join(world.env.root, "logs", name + ".stdout")
        self.proc = subprocess.Popen([world.env.binary] + list(args),
                                     stdout=open(self.stdout_path, "w"),
                                     stderr=open(self.stderr_path, "w"),
                                     stdin=subprocess.DEVNULL, env=world.env.child_env(),
                                     cwd=world.env.home)
        world.env.processes.append((name, self.proc))

    @property
    def pid(self):
        return self.proc.pid

    def stderr_lines(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def diagnostics(self):
        return [l for l in self.stderr_lines() if l.startswith("[Zanvo] ")]

    def wait_stderr(self, line, timeout=30):
        return waiting.until(lambda: line in self.stderr_lines(), timeout,
                             "the line %r on standard error" % line)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise waiting.Timeout("%s did not exit within %ss" % (self.name, timeout))

    def window(self, timeout=30):
        """The X window id of the shell's visible top-level window."""
        def probe():
            ids = self.world.xdotool("search", "--onlyvisible", "--pid", str(self.pid), check=False)
            ids = [i for i in ids.split() if i.strip()]
            for wid in ids:
                name = self.world.xdotool("getwindowname", wid, check=False).strip()
                if name:
                    return wid
            return None
        return waiting.until(probe, timeout, "the shell's window")

    def quit(self, timeout=30):
        """Closes the window the way a user does, and waits for the program to end."""
        wid = self.window()
        self.world.xdotool("windowactivate", "--sync", wid, check=False)
        self.world.xdotool("key", "--clearmodifiers", "alt+F4")  # the window manager's close
        return self.wait_exit(timeout)

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()


class World:
    def __init__(self, env, artifacts):
        self.env = env
        self.artifacts = artifacts
        self.rec = records(env.state)
        self.shells = []
        self.command_id = 0
        self.hosts = env.hosts

    # ------------------------------------------------------------------ the shell
    def start_shell(self, *args, wait_page=True, timeout=45):
        shell = Shell(self, args, "shell-%d" % (len(self.shells) + 1))
        self.shells.append(shell)
        if wait_page:
            mark = self.rec["reports"].mark()
            self.wait_report(kind="load", top=True, mark=mark, timeout=timeout,
                             what="the start page in the shell's window")
        return shell

    def shell(self):
        """The running shell, started on first use."""
        for shell in reversed(self.shells):
            if shell.running():
                return shell
        return self.start_shell()

    def press(self, *keys):
        """Types keys into the shell's window as a user would (window focused first)."""
        wid = self.shell().window()
        self.xdotool("windowactivate", "--sync", wid, check=False)
        self.xdotool("key", "--clearmodifiers", *keys)

    def click_window(self, x_fraction=0.5, y_fraction=0.5, modifier=None):
        """Clicks with the primary button at a point of the shell's window."""
        wid = self.shell().window()
        geometry = self.geometry(wid)
        x = int(geometry["width"] * x_fraction)
        y = int(geometry["height"] * y_fraction)
        self.xdotool("windowactivate", "--sync", wid, check=False)
        self.xdotool("mousemove", "--window", wid, str(x), str(y))
        if modifier:
            self.xdotool("keydown", modifier)
        self.xdotool("click", "1")
        if modifier:
            self.xdotool("keyup", modifier)

    def run_on_click(self, code):
        """Runs `code` in the page from a real click (a user gesture): covers the page with a
        layer whose click handler runs it, then clicks in the middle of the window."""
        mark = self.rec["reports"].mark()
        self.js_value("""
          const layer = document.createElement('div');
          layer.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#806020';
          layer.addEventListener('click', function () {
            layer.remove();
            try { (function () { %s })(); e2e.report('ran-on-click', {ok: true}); }
            catch (e) { e2e.report('ran-on-click', {ok: false, error: e2e.errorText(e)}); }
          });
          document.body.appendChild(layer);
          await new Promise(function (resolve) { requestAnimationFrame(function () {
            requestAnimationFrame(resolve); }); });
        """ % code)
        self.click_window(0.5, 0.5)
        return self.wait_report(mark=mark, kind="ran-on-click", what="the click to run the code")

    def page_text(self, timeout=5):
        """What the window's page says, taken as a user would: Edit > Select All, Edit > Copy,
        then what the clipboard holds (the page hands its selection over a moment later);
        empty when nothing comes."""
        self.press("ctrl+a")
        self.press("ctrl+c")

        def clipboard():
            done = subprocess.run([SYSTEM_PYTHON, "-c", READ_CLIPBOARD], env=self.env.child_env(),
                                  capture_output=True, text=True, timeout=30)
            return done.stdout
        try:
            return waiting.until(clipboard, timeout, "text on the clipboard", interval=0.5)
        except waiting.Timeout:
            return ""

    def visible_windows(self, pid=None):
        args = ["search", "--onlyvisible"]
        args += ["--pid", str(pid)] if pid else ["--name", "."]
        return [w for w in self.xdotool(*args, check=False).split() if w]

    def window_names(self):
        return [self.xdotool("getwindowname", w, check=False).strip()
                for w in self.visible_windows()]

    def run_binary(self, *args, timeout=30):
        """Runs the binary to its end (a second launch); returns (status, stderr)."""
        done = subprocess.run([self.env.binary] + list(args), env=self.env.child_env(),
                              capture_output=True, text=True, timeout=timeout, cwd=self.env.home)
        return done.returncode, done.stderr

    # ------------------------------------------------------------------ pages
    def page_url(self, role, path="/"):
        return "https://%s%s" % (self.hosts[role], path)

    def place_page(self, host, path, html):
        """Serves `html` at https://<host>/<path> for this run."""
        full = os.path.join(self.env.state, "pages", host, path.lstrip("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(html)

    def js(self, code, timeout=30):
        """Runs `code` (the body of an async function) in the window's top-level page.
        Returns the report: {"ok": bool, "value": ..., "error": ...}."""
        self.command_id += 1
        command_id = self.command_id
        mark = self.rec["reports"].mark()
        self.env.control(command={"id": command_id, "js": code})
        try:
            waiting.until(lambda: self.rec["reports"].since(mark, kind="ack", id=command_id),
                          10, "the page to take command %d" % command_id)
        except waiting.Timeout:
            # The page that took it went away before it could run it: send it once more.
            self.env.control(command={"id": command_id, "js": code})
        results = waiting.until(lambda: self.rec["reports"].since(mark, kind="result", id=command_id),
                                timeout, "the result of command %d" % command_id)
        return results[0]

    def js_value(self, code, timeout=30):
        result = self.js(code, timeout)
        if not result["ok"]:
            raise AssertionError("page script failed: %s" % result.get("error"))
        return result["value"]

    def navigate(self, url, timeout=30):
        """Makes the page navigate itself, and waits for the page that then loads."""
        mark = self.rec["reports"].mark()
        self.js("setTimeout(function () { location.href = %s; }, 0);" % json.dumps(url))
        return self.wait_report(kind="load", top=True, mark=mark, timeout=timeout,
                                what="a page load after navigating to %s" % url)

    def wait_report(self, mark=0, timeout=30, what=None, **match):
        found = waiting.until(lambda: self.rec["reports"].since(mark, **match), timeout,
                              what or "a page report matching %r" % match)
        return found[0]

    def reports(self, mark=0, **match):
        return self.rec["reports"].since(mark, **match)

    # ------------------------------------------------------------------ other observations
    def browser_opens(self, mark=0):
        return [e["url"] for e in self.rec["browser"].since(mark, event="open")]

    def wait_browser(self, mark=0, timeout=30, predicate=None):
        def probe():
            urls = self.browser_opens(mark)
            return [u for u in urls if predicate is None or predicate(u)]
        return waiting.until(probe, timeout, "the recording browser to receive an address")

    def notifications(self, mark=0):
        return self.rec["notifications"].since(mark)

    def backend(self, mark=0, **match):
        return self.rec["backend"].since(mark, **match)

    def xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool"] + list(args), env=self.env.child_env(),
                              capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise AssertionError("xdotool %s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def xprop(self, wid, *props):
        done = subprocess.run(["xprop", "-id", wid] + list(props), env=self.env.child_env(),
                              capture_output=True, text=True, timeout=30)
        return done.stdout

    def geometry(self, wid):
        """Position and size of a window as xdotool reports them: dict x, y, width, height."""
        out = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return {k.lower(): int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run([IMPORT, "-window", "root", path], env=self.env.child_env(),
                       check=True, capture_output=True, timeout=60)
        return path

    def pixel(self, png, x, y):
        """The colour at (x, y) as "#rrggbb"."""
        out = subprocess.run([CONVERT, png, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return "#" + out[:6].lower()

    def window_state_file(self):
        return os.path.join(self.env.config_home, "ai.zanvo.desktop", ".window-state.json")

    def stop_shells(self):
        for shell in self.shells:
            shell.kill()

    def save_logs(self):
        if self.artifacts and os.path.isdir(self.env.root):
            for name in os.listdir(os.path.join(self.env.root, "logs")):
                shutil.copy(os.path.join(self.env.root, "logs", name), self.artifacts)
