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


def snapshot(root):
    """Every folder and file under root, by path relative to it: None for a folder, the bytes
    for a file. The launcher folder's MIME cache is left out: update-desktop-database rewrites
    it on every install and removal, as it does for any program's."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative != os.path.join("data", "applications", "mimeinfo.cache"):
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


def write(root, files):
    """Makes folders (a path ending in "/") and files (path: text) under root."""
    for relative, text in files.items():
        path = os.path.join(root, relative)
        if relative.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)


def check_removing_takes_out_what_the_install_made_and_nothing_else(w):
    """The released script installs into a home and removes itself again: the folders, the
    mimeapps.list file and its [Default Applications] section that the install made go; what
    was there before, and what holds something else by the time of the removal, stays."""
    install_release(w)
    script = os.path.join(w.env.home, "Applications", "Zanvo", "install-desktop-entry.sh")
    cases = [
        # (name, what is there before, what the user adds after installing)
        ("an empty home", {}, {}),
        ("folders and a section that were there",
         {"data/applications/": None, "data/icons/hicolor/128x128/apps/": None,
          "config/mimeapps.list": "[Default Applications]\n"
                                  "x-scheme-handler/https=browser.desktop\n"}, {}),
        ("a mimeapps.list without the section",
         {"config/mimeapps.list": "[Added Associations]\ntext/plain=ed.desktop;\n"}, {}),
        ("an icon and a default added since",
         {}, {"data/icons/hicolor/32x32/apps/other.png": "other",
              "default": "x-scheme-handler/mailto=mail.desktop"}),
    ]
    for name, before, added in cases:
        root = os.path.join(w.env.root, "entry-home", name.replace(" ", "-"))
        write(root, {"home/": None, "data/": None, "config/": None, "cache/": None})
        write(root, before)
        env = dict(w.env.child_env(), HOME=os.path.join(root, "home"),
                   XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_CACHE_HOME=os.path.join(root, "cache"))
        was = snapshot(root)
        done = subprocess.run([script], env=env, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, (name, done.stderr)
        installed = snapshot(root)
        assert "data/icons/hicolor/32x32/apps/%s.png" % APP_ID in installed, (name, installed)
        assert b"x-scheme-handler/zanvoai=" + ENTRY.encode() in \
            installed["config/mimeapps.list"], (name, installed["config/mimeapps.list"])
        if "default" in added:
            mime_type, handler = added["default"].split("=")
            subprocess.run(["xdg-mime", "default", handler, mime_type], env=env, check=True,
                           timeout=60)
        write(root, {k: v for k, v in added.items() if k != "default"})
        expected = snapshot(root)
        for path in list(expected):
            if APP_ID in path or path.endswith(ENTRY):
                del expected[path]  # what the removal takes out in any case

        done = subprocess.run([script, "--uninstall"], env=env, capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, (name, done.stderr)
        left = snapshot(root)
        if not added:
            assert left == was, (name, sorted(set(left) ^ set(was)),
                                 left.get("config/mimeapps.list"))
            continue
        # What was added since keeps its folders and the section; what the install alone made
        # goes.
        gone = set(installed) - set(left)
        assert "data/icons/hicolor/128x128/apps" in gone and "data/applications" in gone, \
            (name, sorted(gone))
        for path in ("data/icons/hicolor/32x32/apps/other.png", "data/icons/hicolor/32x32/apps",
                     "data/icons"):
            assert path in left, (name, path, sorted(left))
        assert sorted(set(left) - set(was)) == sorted(
            p for p in expected if p.startswith("data/icons/hicolor/32x32") or
            p in ("data/icons", "data/icons/hicolor", "config/mimeapps.list")), \
            (name, sorted(left))
        mimeapps = left["config/mimeapps.list"].decode()
        assert "[Default Applications]\n" in mimeapps and added["default"] in mimeapps, mimeapps
        assert "zanvoai" not in mimeapps, mimeapps
