"""A release installed as a user installs it: a test release (--demo) of the built program made
by scripts/release.sh unpacked, then the install-desktop-entry.sh it carries run.

The entry must be one that desktop-file-validate accepts, with the product's icon in the
user's hicolor theme named by the application identifier, and the desktop must be able to
group the shell's window under it: the window's WM_CLASS, as the real binary sets it, is the
entry's StartupWMClass. The shell is started through the entry, as a launcher starts it.
"""
import os
import re
import subprocess
import tarfile

from harness import waiting

E2E = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E))
DEMO_KEY = os.path.join(ROOT, "tests", "fixtures", "demo-update.key")
APP_ID = "ai.zanvo.desktop"
ENTRY = "zanvo.desktop"
SYSTEM_PYTHON = "/usr/bin/python3"  # carries the GObject bindings


def entry_keys(path):
    keys = {}
    with open(path) as f:
        for line in f.read().splitlines():
            if "=" in line and not line.startswith("["):
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def install_release(w):
    """Makes a release of the built binary, unpacks it under HOME and installs its entry."""
    if getattr(w, "installed_release", None):
        return w.installed_release
    out = os.path.join(w.env.root, "release")
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "release.sh"), "--demo",
                           "--key", DEMO_KEY, "--base-url", "https://example.invalid/",
                           "--binary", w.env.binary, "--out", out],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    archive = done.stdout.splitlines()[0]
    applications = os.path.join(w.env.home, "Applications")
    os.makedirs(applications, exist_ok=True)
    with tarfile.open(archive) as tar:
        tar.extractall(applications, filter="data")
    binary = os.path.join(applications, "Zanvo", "Zanvo")
    done = subprocess.run([os.path.join(applications, "Zanvo", "install-desktop-entry.sh")],
                          env=w.env.child_env(), capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    w.installed_release = binary
    return binary


def check_the_bundle_carries_the_icons(w):
    install_release(w)
    icons = os.path.join(w.env.home, "Applications", "Zanvo", "icons")
    sizes = sorted(png_size(os.path.join(icons, name)) for name in os.listdir(icons))
    assert sizes == [(32, 32), (128, 128), (256, 256)], sizes


def check_the_entry_is_valid_and_names_the_installed_bundle(w):
    binary = install_release(w)
    entry = os.path.join(w.env.data_home, "applications", ENTRY)
    done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    assert done.returncode == 0 and not done.stdout.strip(), done.stdout + done.stderr
    keys = entry_keys(entry)
    # The run folder's path needs no quotes, so it has none (xdg-open outside a desktop
    # session would take them for part of the name).
    assert re.fullmatch(r"[A-Za-z0-9_./+,:=@-]+", binary), binary
    assert keys["Exec"] == "%s %%u" % binary, keys["Exec"]
    assert keys["Icon"] == APP_ID, keys
    assert keys["Comment"] and keys["Categories"].endswith(";"), keys
    assert "x-scheme-handler/zanvoai;" in keys["MimeType"], keys


def check_the_icons_are_in_the_users_theme_by_the_application_identifier(w):
    install_release(w)
    theme = os.path.join(w.env.data_home, "icons", "hicolor")
    bundle_icons = os.path.join(w.env.home, "Applications", "Zanvo", "icons")
    for name in os.listdir(bundle_icons):
        width, height = png_size(os.path.join(bundle_icons, name))
        installed = os.path.join(theme, "%dx%d" % (width, height), "apps", APP_ID + ".png")
        with open(installed, "rb") as a, open(os.path.join(bundle_icons, name), "rb") as b:
            assert a.read() == b.read(), installed
    # The desktop's own lookup finds the entry and its icon in this HOME.
    probe = ("import gi; gi.require_version('Gtk', '3.0');"
             "from gi.repository import Gio, Gtk;"
             "info = Gio.DesktopAppInfo.new(%r);"
             "icon = Gtk.IconTheme.get_default().lookup_icon(info.get_icon().to_string(), 128, 0);"
             "print(info.get_startup_wm_class()); print(icon.get_filename())" % ENTRY)
    done = subprocess.run([SYSTEM_PYTHON, "-c", probe], env=w.env.child_env(),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    wm_class, icon_file = done.stdout.split()
    assert wm_class == "Zanvo", wm_class
    assert icon_file == os.path.join(theme, "128x128", "apps", APP_ID + ".png"), icon_file


def check_the_window_started_from_the_entry_is_grouped_under_it(w):
    binary = install_release(w)
    w.stop_shells()
    entry = os.path.join(w.env.data_home, "applications", ENTRY)
    # The launched shell inherits gio's output: a file, so nothing waits for it to close.
    log = os.path.join(w.env.root, "logs", "launched-from-entry.stderr")
    with open(log, "w") as out:
        status = subprocess.run(["gio", "launch", entry], env=w.env.child_env(), stdout=out,
                                stderr=out, stdin=subprocess.DEVNULL, timeout=60).returncode
    assert status == 0, open(log).read()

    def started():
        for wid in w.visible_windows():
            pid = w.xdotool("getwindowpid", wid, check=False).strip()
            if pid and os.path.realpath("/proc/%s/exe" % pid) == binary:
                return wid, int(pid)
        return None
    wid, pid = waiting.until(started, 60, "the installed shell's window")
    try:
        wm_class = w.xprop(wid, "WM_CLASS")
        found = re.findall(r'"([^"]*)"', wm_class)
        assert len(found) == 2, wm_class
        assert found[1] == entry_keys(entry)["StartupWMClass"], (wm_class, entry)
    finally:
        os.kill(pid, 9)
