"""A release as its maker makes it and a user installs and removes it.

The build under test is configured as a real release is (tests/e2e/release_build.sh, run by
ctest before this scenario): Release type, example hosts (the reserved .example names, which
this world maps to its stand-ins) and an update key generated for the run, whose secret half
lies in <build>/update-key. scripts/release.sh makes the release without --demo; the README's
own commands, read from README.md, install it into a fresh home and remove it again. Between
the two the installed program starts and takes zanvoai: links through xdg-open in a session
that names no desktop (xdg-utils' own launcher reads the entry then) and through gio.

The installed release shows its icon in About as test_about_panel.py checks it.

ZANVO_TEST_PROFILE_BINARY names a build of the local test profile (ctest passes the main
build's Zanvo): the release script must refuse it without --demo.
"""
import json
import os
import re
import shutil
import subprocess
import tarfile
import urllib.parse

import test_about_panel as about_panel  # its check runs here on the installed release
from harness import waiting

E2E = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E))
README = os.path.join(ROOT, "README.md")
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
DEMO_KEY = os.path.join(ROOT, "tests", "fixtures", "demo-update.key")
APP_ID = "ai.zanvo.desktop"
ENTRY = "zanvo.desktop"
MAX_ARCHIVE_BYTES = 5 * 1024 * 1024
SYSTEM_PYTHON = "/usr/bin/python3"  # carries the GObject bindings


def release_build(w):
    return w.env.build_dir


def program_version(w):
    path = os.path.join(release_build(w), "generated", "zanvo", "build_settings.h")
    with open(path) as f:
        return re.search(r'kVersion = "([^"]*)"', f.read()).group(1)


def updates_folder(w):
    return "https://%s/storage/v1/object/public/desktop-releases/Zanvo/" % w.hosts["backend"]


def make_release(w, *extra, binary=None, key=None, out=None):
    command = ["bash", RELEASE, "--binary", binary or os.path.join(release_build(w), "Zanvo"),
               "--key", key or os.path.join(release_build(w), "update-key", "zanvo.key"),
               "--base-url", updates_folder(w), "--out", out or os.path.join(w.env.root, "release")]
    return subprocess.run(command + list(extra), capture_output=True, text=True, timeout=300)


def readme_commands(heading):
    """The commands of the first indented block under a README heading, as one script."""
    with open(README) as f:
        text = f.read()
    start = text.index("\n## %s\n" % heading)
    lines, block = [], False
    for line in text[start:].splitlines()[2:]:
        if line.startswith("    "):
            block = True
            lines.append(line[4:])
        elif block:
            break
    assert lines, "README.md has no commands under %r" % heading
    return "\n".join(lines) + "\n"


def run_readme(w, heading, cwd):
    script = readme_commands(heading)
    # The README names the archive of its example version and architecture; this run's
    # archive may differ in those two only.
    script = re.sub(r"Zanvo_[0-9][^ ]*_linux-[a-z0-9_]+\.tar\.gz", w.archive_name, script)
    done = subprocess.run(["bash", "-e", "-c", script], cwd=cwd, env=w.env.child_env(),
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, (script, done.stdout, done.stderr)
    return done


def page_link(url):
    return "zanvoai://open?url=" + urllib.parse.quote(url, safe="")


def entry_path(w):
    return os.path.join(w.env.data_home, "applications", ENTRY)


def installed_icons(w):
    found = []
    for base, _, files in os.walk(os.path.join(w.env.data_home, "icons")):
        found += [os.path.join(base, n) for n in files if n == APP_ID + ".png"]
    return found


def scheme_default(w):
    done = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/zanvoai"],
                          env=w.env.child_env(), capture_output=True, text=True, timeout=60)
    return done.stdout.strip()


def gio_handlers(w):
    """The handlers GIO knows for the scheme, by their entry names."""
    probe = ("from gi.repository import Gio;"
             "print(' '.join(a.get_id() for a in "
             "Gio.AppInfo.get_all_for_type('x-scheme-handler/zanvoai')))")
    done = subprocess.run([SYSTEM_PYTHON, "-c", probe], env=w.env.child_env(),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def open_link(w, opener, url, starts_the_program=False):
    """Opens a page link with `opener` as a browser hands it on, and waits for its page.
    xdg-utils' own launcher waits for the program it starts: when the link starts the
    program (no copy runs), the opener is left running; else it must end with status 0 (the
    second launch hands the link over and ends)."""
    mark = w.rec["reports"].mark()
    log = os.path.join(w.env.root, "logs", "%s-%d.log" % (opener[0], mark))
    with open(log, "w") as out:
        opening = subprocess.Popen(opener + [page_link(url)], env=w.env.child_env(), stdout=out,
                                   stderr=out, stdin=subprocess.DEVNULL)
    w.env.processes.append((opener[0], opening))
    if not starts_the_program:
        try:
            status = opening.wait(timeout=60)
        except subprocess.TimeoutExpired:
            status = "still running"
        assert status == 0, (opener, status, open(log).read())
    load = w.wait_report(mark=mark, kind="load", top=True, timeout=60,
                         what="the page of the link opened with %s" % opener[0])
    assert load["href"] == url, load["href"]


def running_executable(w):
    """The file the running copy of the shell runs (None when no copy runs)."""
    for shell_pid in subprocess.run(["pgrep", "-x", "Zanvo"], capture_output=True,
                                    text=True).stdout.split():
        try:
            return os.readlink("/proc/%s/exe" % shell_pid)
        except OSError:
            pass  # ended, not yet reaped by its parent
    return None


def stop_every_shell(w):
    w.stop_shells()
    for pid in subprocess.run(["pgrep", "-x", "Zanvo"], capture_output=True,
                              text=True).stdout.split():
        try:
            os.kill(int(pid), 9)
        except ProcessLookupError:
            pass
    waiting.until(lambda: running_executable(w) is None, 30, "every copy of the shell to end")


def check_the_release_script_refuses_the_test_profile_and_a_wrong_version(w):
    refused = os.path.join(w.env.root, "refused")
    test_profile = os.environ.get("ZANVO_TEST_PROFILE_BINARY")
    assert test_profile and os.path.isfile(test_profile), \
        "ZANVO_TEST_PROFILE_BINARY must name the Zanvo of a test-profile build (ctest sets it)"
    done = make_release(w, binary=test_profile, key=DEMO_KEY, out=refused)
    assert done.returncode != 0, done.stdout
    assert "it trusts the demo update key" in done.stderr, done.stderr
    assert "reserved test host" in done.stderr, done.stderr
    assert "-DCMAKE_BUILD_TYPE=Release" in done.stderr, done.stderr  # how to build for real
    done = make_release(w, "--version", "9.9.9", out=refused)
    assert done.returncode != 0, done.stdout
    assert "refusing to label a %s program 9.9.9" % program_version(w) in done.stderr, done.stderr
    assert not os.path.exists(os.path.join(refused, "latest.json")), os.listdir(refused)


def check_the_release_is_signed_small_and_stripped(w):
    assert all(h.endswith(".example") for h in w.hosts.values()), w.hosts
    done = make_release(w)
    assert done.returncode == 0, done.stderr
    archive = done.stdout.splitlines()[0]
    w.archive_name = os.path.basename(archive)
    version = program_version(w)
    assert w.archive_name.startswith("Zanvo_%s_linux-" % version), w.archive_name
    size = os.path.getsize(archive)
    assert size < MAX_ARCHIVE_BYTES, "the archive has %d bytes" % size
    with open(os.path.join(w.env.root, "release", "latest.json")) as f:
        manifest = json.load(f)
    assert manifest["version"] == version, manifest
    for entry in manifest["platforms"].values():
        assert entry["url"] == updates_folder(w) + w.archive_name, entry
    public_key = os.path.join(release_build(w), "update-key", "zanvo.pub")
    verified = subprocess.run(["minisign", "-V", "-p", public_key, "-m", archive],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    with tarfile.open(archive) as tar:
        names = sorted(tar.getnames())
        executable = tar.extractfile("Zanvo/Zanvo").read()
        module = tar.extractfile("Zanvo/libzanvo-desktop.so").read()
    assert "Zanvo/install-desktop-entry.sh" in names, names
    for name, data in (("Zanvo", executable), ("libzanvo-desktop.so", module)):
        assert b".debug_info" not in data and b".symtab" not in data, name + " is not stripped"


def check_the_readme_install_commands_work_on_a_fresh_home(w):
    # A home with nothing in it: no ~/Applications, no ~/.local, no ~/.config.
    fresh = os.path.join(w.env.root, "fresh-home")
    os.makedirs(fresh)
    w.env.home = fresh
    w.env.config_home = os.path.join(fresh, ".config")
    w.env.data_home = os.path.join(fresh, ".local", "share")
    w.env.cache_home = os.path.join(fresh, ".cache")
    run_readme(w, "Install a release", os.path.join(w.env.root, "release"))
    binary = os.path.join(fresh, "Applications", "Zanvo", "Zanvo")
    assert os.access(binary, os.X_OK), binary
    with open(entry_path(w)) as f:
        entry = f.read()
    assert "\nExec=%s %%u\n" % binary in entry, entry
    assert len(installed_icons(w)) == 3, installed_icons(w)
    assert scheme_default(w) == ENTRY
    w.env.binary = binary


def check_the_installed_release_shows_its_icon_in_about(w):
    about_panel.check_about_from_the_menu_shows_the_programs_icon(w)
    stop_every_shell(w)


def check_the_installed_release_starts(w):
    stop_every_shell(w)  # this launch is the first copy, whatever ran before
    mark = w.rec["reports"].mark()
    shell = w.start_shell(timeout=90)
    load = w.wait_report(mark=mark, kind="load", top=True, what="the start page")
    assert load["href"] == "https://%s/" % w.hosts["app"], load["href"]
    assert running_executable(w) == w.env.binary
    assert shell.running()


def check_a_zanvoai_link_reaches_it_through_xdg_open_and_gio(w):
    env = w.env.child_env()
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                 "GNOME_DESKTOP_SESSION_ID"):
        assert name not in env, "the session names a desktop: %s" % name
    w.shell()
    open_link(w, ["xdg-open"], "https://%s/through-xdg-open" % w.hosts["crm"])
    open_link(w, ["gio", "open"], "https://%s/through-gio" % w.hosts["agency"])
    # With no copy running, the link starts the installed program itself.
    stop_every_shell(w)
    open_link(w, ["xdg-open"], "https://%s/xdg-open-starts-it" % w.hosts["crm"],
              starts_the_program=True)
    assert running_executable(w) == w.env.binary
    stop_every_shell(w)


def check_a_folder_that_needs_quotes_is_declared_quoted(w):
    """A path with a space is quoted in the entry: gio starts the program from it; xdg-utils'
    own launcher cannot (it splits at the space), which the installer says."""
    spaced = os.path.join(w.env.home, "My Apps", "Zanvo")
    shutil.copytree(os.path.dirname(w.env.binary), spaced, symlinks=True)
    done = subprocess.run([os.path.join(spaced, "install-desktop-entry.sh")],
                          env=w.env.child_env(), capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "xdg-open outside a desktop session" in done.stderr, done.stderr
    with open(entry_path(w)) as f:
        assert '\nExec="%s" %%u\n' % os.path.join(spaced, "Zanvo") in f.read()
    open_link(w, ["gio", "open"], "https://%s/from-a-spaced-folder" % w.hosts["crm"],
              starts_the_program=True)
    assert running_executable(w) == os.path.join(spaced, "Zanvo")
    stop_every_shell(w)
    log = os.path.join(w.env.root, "logs", "xdg-open-spaced.log")
    with open(log, "w") as out:
        status = subprocess.run(["xdg-open", page_link("https://%s/lost" % w.hosts["crm"])],
                                env=w.env.child_env(), stdout=out, stderr=out,
                                stdin=subprocess.DEVNULL, timeout=60).returncode
    assert status != 0, "xdg-open started a quoted entry; the installer's warning is stale"
    assert running_executable(w) is None
    # Back to the README's install, which the removal undoes.
    shutil.rmtree(os.path.dirname(spaced))
    done = subprocess.run([os.path.join(os.path.dirname(w.env.binary), "install-desktop-entry.sh")],
                          env=w.env.child_env(), capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and "xdg-open outside" not in done.stderr, done.stderr


def check_the_readme_remove_commands_leave_nothing_behind(w):
    stop_every_shell(w)
    assert os.path.isfile(entry_path(w)) and installed_icons(w) and scheme_default(w) == ENTRY
    # Data the program kept, which stays for a later install.
    website_data = os.path.join(w.env.data_home, APP_ID)
    assert os.path.isdir(website_data), "the program kept no website data"
    done = run_readme(w, "Remove Zanvo", w.env.home)
    assert not os.path.exists(os.path.join(w.env.home, "Applications", "Zanvo"))
    assert not os.path.exists(entry_path(w))
    assert installed_icons(w) == [], installed_icons(w)
    assert scheme_default(w) == "", scheme_default(w)
    assert gio_handlers(w) == [], gio_handlers(w)
    for folder in (os.path.join(w.env.config_home, APP_ID), website_data,
                   os.path.join(w.env.cache_home, APP_ID)):
        assert folder in done.stdout, (folder, done.stdout)
    assert os.path.isdir(website_data), "the user's data went with the program"
