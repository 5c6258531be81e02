"""The update flow against the storage stand-in, with releases made by scripts/release.sh.

The shell runs from a bundle folder of its own in the run directory, which an update
replaces. A release's executable is the built one with a marker appended (an executable
still runs with bytes after its end), so the installed bundle tells which build it holds.
Dialogs are found by their titles; their buttons are pressed with the keyboard: Return
takes the default button ("Update now"), Escape dismisses ("Later").

The scenario's /tmp is a mount of its own, so the installer stages the new bundle beside
the installed one. A restart replaces the program in the same process: the restarted copy
shows in the file the process runs (/proc/<pid>/exe), a new load of the start page, and the
window-state file, written only by the clean-up at exit.
"""
import hashlib
import os
import shutil
import subprocess

from harness import waiting

E2E = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E))
DEMO_KEY = os.path.join(ROOT, "tests", "fixtures", "demo-update.key")
MODULE = "libzanvo-desktop.so"  # the desktop module, beside the executable in a bundle
OFFER = "A new version is available"
RELEASES_URL = "https://backend.zanvo.test/storage/v1/object/public/desktop-releases/Zanvo"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def install_bundle(w):
    """A fresh bundle folder holding the built executable; the shell runs from it."""
    original = getattr(w, "built_binary", None) or w.env.binary
    w.built_binary = original
    bundle = os.path.join(w.env.root, "installed", "Zanvo")
    shutil.rmtree(os.path.dirname(bundle), ignore_errors=True)
    os.makedirs(bundle)
    shutil.copy2(original, os.path.join(bundle, "Zanvo"))
    shutil.copy2(os.path.join(os.path.dirname(original), MODULE), os.path.join(bundle, MODULE))
    w.env.binary = os.path.join(bundle, "Zanvo")
    return w.env.binary


def publish(w, version, key=DEMO_KEY):
    """Builds a signed release of `version` and serves it from the storage stand-in."""
    marked = os.path.join(w.env.root, "release-input", version, "Zanvo")
    os.makedirs(os.path.dirname(marked), exist_ok=True)
    shutil.copy2(w.built_binary, marked)
    shutil.copy2(os.path.join(os.path.dirname(w.built_binary), MODULE),
                 os.path.join(os.path.dirname(marked), MODULE))
    marker = ("\nZANVO-E2E-RELEASE %s\n" % version).encode()
    with open(marked, "ab") as f:
        f.write(marker)
    releases = os.path.join(w.env.state, "releases")
    shutil.rmtree(releases, ignore_errors=True)
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "release.sh"), "--version", version,
                           "--key", key, "--base-url", RELEASES_URL, "--binary", marked,
                           "--out", releases], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return marker


def withdraw(w):
    shutil.rmtree(os.path.join(w.env.state, "releases"), ignore_errors=True)
    os.makedirs(os.path.join(w.env.state, "releases"))


def wait_dialog(w, title, timeout=60):
    def probe():
        return w.xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check=False).split()
    return waiting.until(probe, timeout, "the dialog %r" % title)[0]


def answer(w, wid, key):
    w.xdotool("windowactivate", "--sync", wid, check=False)
    w.xdotool("key", "--clearmodifiers", key)


def choose_check_for_updates(w):
    # The application menu from the keyboard: F10 opens it, the second item is the check.
    w.press("F10")
    w.xdotool("key", "--delay", "200", "Down", "Down", "Return")


def stop(w):
    for shell in w.shells:
        shell.kill()


def check_interactive_check_with_nothing_new_says_so(w):
    install_bundle(w)
    withdraw(w)
    w.start_shell()
    choose_check_for_updates(w)
    wid = wait_dialog(w, "No updates")
    answer(w, wid, "Return")
    stop(w)


def check_later_installs_nothing(w):
    bundle_exe = install_bundle(w)
    before = digest(bundle_exe)
    publish(w, "0.2.0")
    mark = w.rec["backend"].mark()
    shell = w.start_shell()
    wid = wait_dialog(w, OFFER)  # the start-up check offers it by itself
    answer(w, wid, "Escape")
    waiting.until(lambda: wid not in w.visible_windows(), 30, "the offer to close")
    # A later check from the menu offers it again, so the first answer was taken.
    choose_check_for_updates(w)
    wid = wait_dialog(w, OFFER)
    answer(w, wid, "Escape")
    waiting.until(lambda: wid not in w.visible_windows(), 30, "the offer to close")
    downloads = [e for e in w.backend(mark, op="release-file") if e["name"].endswith(".tar.gz")]
    assert downloads == [], downloads
    assert digest(bundle_exe) == before
    assert shell.running()
    stop(w)


def check_bad_signature_is_refused_and_the_bundle_stays(w):
    bundle_exe = install_bundle(w)
    before = digest(bundle_exe)
    other_key = os.path.join(w.env.root, "other.key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", other_key + ".pub", "-s", other_key],
                   check=True, capture_output=True, timeout=60)
    publish(w, "0.3.0", key=other_key)
    mark = w.rec["backend"].mark()
    shell = w.start_shell()
    wid = wait_dialog(w, OFFER)
    answer(w, wid, "Return")
    wait_dialog(w, "Update")
    downloads = [e for e in w.backend(mark, op="release-file") if e["name"].endswith(".tar.gz")]
    assert downloads, "the release was never downloaded"
    assert digest(bundle_exe) == before, "the bundle changed"
    assert shell.running()
    stop(w)


def running_executable_digest(pid):
    """The digest of the file the process runs now (even when it was replaced on disk)."""
    return digest("/proc/%d/exe" % pid)


def check_update_now_installs_the_release_and_restarts_into_it(w):
    bundle_exe = install_bundle(w)
    before = digest(bundle_exe)
    publish(w, "0.2.0")
    released = digest(os.path.join(w.env.root, "release-input", "0.2.0", "Zanvo"))
    assert released != before
    state_file = w.window_state_file()
    if os.path.exists(state_file):
        os.remove(state_file)
    shell = w.start_shell()
    wid = wait_dialog(w, OFFER)
    assert running_executable_digest(shell.pid) == before
    # The offer holds the manifest it was made from; the restarted copy, which still calls
    # itself 0.1.0, asks again at start-up and must be offered nothing.
    os.remove(os.path.join(w.env.state, "releases", "latest.json"))
    reports = w.rec["reports"].mark()
    backend = w.rec["backend"].mark()
    answer(w, wid, "Return")
    waiting.until(lambda: running_executable_digest(shell.pid) == released, 90,
                  "the process to run the installed release")
    w.wait_report(kind="load", top=True, mark=reports, timeout=60,
                  what="the start page loaded by the restarted shell")
    assert digest(bundle_exe) == released, "the bundle does not hold the release"
    assert os.listdir(os.path.dirname(os.path.dirname(bundle_exe))) == ["Zanvo"], \
        "staging folders were left beside the bundle"
    assert os.path.isfile(state_file), "the clean-up at exit did not run before the restart"
    downloads = [e for e in w.backend(backend, op="release-file") if e["name"].endswith(".tar.gz")]
    assert len(downloads) == 1, downloads
    waiting.until(lambda: w.backend(backend, op="manifest", status=204), 60,
                  "the restarted shell's own check")
    assert shell.running()
    shell.window()
    assert OFFER not in w.window_names()
    stop(w)
