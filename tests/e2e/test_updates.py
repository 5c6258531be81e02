"""The update flow against the storage stand-in, with releases made by scripts/release.sh.

The shell runs from a bundle folder of its own in the run directory, which an update
replaces. The releases are test releases (--demo) of the built program labelled with newer
versions; release.sh packs the executable stripped, so the installed bundle tells which build
it holds: the release's executable, read from its archive, differs from the built one.
Dialogs are found by their titles; their buttons are pressed with the keyboard: Return
takes the default button ("Update now"), Escape dismisses ("Later").

The scenario's /tmp is a mount of its own, so the installer stages the new bundle beside
the installed one. A restart replaces the program in the same process: the restarted copy
shows in the file the process runs (/proc/<pid>/exe), a new load of the start page, and the
window-state file, written only by the clean-up at exit.
"""
import base64
import hashlib
import io
import json
import os
import shutil
import subprocess
import tarfile
import urllib.parse

from harness import waiting

E2E = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E))
DEMO_KEY = os.path.join(ROOT, "tests", "fixtures", "demo-update.key")
MODULE = "libzanvo-desktop.so"  # the desktop module, beside the executable in a bundle
OFFER = "A new version is available"
RELEASES_URL = "https://backend.zanvo.test/storage/v1/object/public/desktop-releases/Zanvo"
RELEASES_PATH = "/storage/v1/object/public/desktop-releases/Zanvo/"
# The mark scripts/release.sh writes into every bundle; the updater replaces only such a folder.
BUNDLE_MARK = '{"identifier":"ai.zanvo.desktop","product":"Zanvo"}\n'
CHECK_FAILED = "[Zanvo] update check failed: "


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
    with open(os.path.join(bundle, "bundle.json"), "w") as f:
        f.write(BUNDLE_MARK)
    shutil.copy2(os.path.join(os.path.dirname(original), MODULE), os.path.join(bundle, MODULE))
    w.env.binary = os.path.join(bundle, "Zanvo")
    return w.env.binary


def folder_digest(folder):
    """The names and contents of everything in a folder, as one digest."""
    h = hashlib.sha256()
    for base, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            h.update(os.path.relpath(path, folder).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(f.read())
    return h.hexdigest()


def page_link(url):
    return "zanvoai://open?url=" + urllib.parse.quote(url, safe="")


def page_link_still_navigates(w, shell, path):
    """A second launch with a page link still reaches the running copy and loads the page."""
    mark = w.rec["reports"].mark()
    status, stderr = w.run_binary(page_link("https://crm.zanvo.test" + path))
    assert status == 0, (status, stderr)
    load = w.wait_report(mark=mark, kind="load", top=True, what="the linked page " + path)
    assert load["href"] == "https://crm.zanvo.test" + path, load["href"]
    assert shell.running()


def release_file(w, suffix):
    """The file of the published release whose name ends with `suffix` (the archive, not the
    debug info beside it, for ".tar.gz")."""
    releases = os.path.join(w.env.state, "releases")
    return [os.path.join(releases, n) for n in os.listdir(releases)
            if n.endswith(suffix) and not n.endswith(".debug.tar.gz")][0]


def publish(w, version, key=DEMO_KEY):
    """Makes a signed test release of the built program labelled `version` and serves it from
    the storage stand-in."""
    releases = os.path.join(w.env.state, "releases")
    shutil.rmtree(releases, ignore_errors=True)
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "release.sh"), "--demo",
                           "--version", version, "--key", key, "--base-url", RELEASES_URL,
                           "--binary", w.built_binary, "--out", releases],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    # A label other than the program's own version is said out loud.
    assert "labelled %s, while the program reports " % version in done.stderr, done.stderr


def released_executable_digest(w):
    """The digest of the executable in the published archive."""
    with tarfile.open(release_file(w, ".tar.gz")) as tar:
        return hashlib.sha256(tar.extractfile("Zanvo/Zanvo").read()).hexdigest()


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


def assert_untouched(shell, bundle, before):
    """The program keeps running, its bundle is as it was, and no staging folder is left."""
    assert shell.running()
    assert folder_digest(bundle) == before
    assert os.listdir(os.path.dirname(bundle)) == ["Zanvo"], "staging folders were left"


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
    released = released_executable_digest(w)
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


def check_the_next_start_removes_what_a_cut_short_update_left(w):
    """An installation killed midway leaves its staging folders beside the bundle; the check
    at the next start removes them, and nothing that is not the installer's own."""
    bundle = os.path.dirname(install_bundle(w))
    installed = os.path.dirname(bundle)
    outside = os.path.join(w.env.state, "outside-the-bundle")
    shutil.rmtree(outside, ignore_errors=True)
    os.makedirs(outside)
    with open(os.path.join(outside, "keep.txt"), "w") as f:
        f.write("not the installer's\n")
    left = [os.path.join(installed, "zanvo-update-new-Ab12Cd"),
            os.path.join(installed, "zanvo-update-old-xY34zW")]
    shutil.copytree(bundle, os.path.join(left[0], "Zanvo"))
    os.symlink(outside, os.path.join(left[0], "Zanvo", "outside"))
    shutil.copytree(bundle, os.path.join(left[1], "current_app"))
    os.symlink(outside, os.path.join(installed, "zanvo-update-old-LINK01"))
    os.makedirs(os.path.join(installed, "zanvo-update-new-unusual-name"))
    withdraw(w)
    backend = w.rec["backend"].mark()
    shell = w.start_shell()
    waiting.until(lambda: w.backend(backend, op="manifest"), 60, "the start-up check")
    assert sorted(os.listdir(installed)) == [
        "Zanvo", "zanvo-update-new-unusual-name", "zanvo-update-old-LINK01"], os.listdir(installed)
    assert os.readlink(os.path.join(installed, "zanvo-update-old-LINK01")) == outside
    assert os.listdir(outside) == ["keep.txt"]
    assert shell.running()
    stop(w)


def check_a_deeply_nested_manifest_fails_the_check_and_nothing_else(w):
    install_bundle(w)
    bundle = os.path.dirname(w.env.binary)
    before = folder_digest(bundle)
    withdraw(w)
    # One member holding 300,000 nested arrays (600 KB); no signature is needed to serve it.
    with open(os.path.join(w.env.state, "releases", "latest.json"), "w") as f:
        f.write('{"version":"9.9.9","x":' + "[" * 300000 + "]" * 300000 + "}")
    shell = w.start_shell()
    shell.wait_stderr(CHECK_FAILED + "Could not fetch a valid release JSON from the remote", 60)
    assert shell.running()
    page_link_still_navigates(w, shell, "/after-a-nested-manifest")
    # Asked from the menu, the same manifest gives the "Update" dialog.
    choose_check_for_updates(w)
    wid = wait_dialog(w, "Update")
    answer(w, wid, "Return")
    assert shell.running()
    assert folder_digest(bundle) == before
    stop(w)


def check_a_silent_server_and_a_stalled_download_end_in_their_failures(w):
    """The start-up check meets a server that never answers; a check from the menu then gets
    the manifest, and the accepted offer's download stalls after its first bytes. Both waits
    run at once, and the window keeps working: a page link still arrives and navigates."""
    install_bundle(w)
    bundle = os.path.dirname(w.env.binary)
    before = folder_digest(bundle)
    publish(w, "0.2.0")
    backend = w.hosts["backend"]
    w.env.control(answer={"host": backend, "path": RELEASES_PATH + "latest.json", "delay": 3600})
    w.env.control(answer={"host": backend, "path": RELEASES_PATH + "Zanvo_0.2.0_", "stall": 3600})
    requests = w.rec["requests"].mark()
    shell = w.start_shell()
    waiting.until(lambda: w.rec["requests"].since(requests, path=RELEASES_PATH + "latest.json"),
                  30, "the start-up check's request")
    choose_check_for_updates(w)
    wid = wait_dialog(w, OFFER)
    answer(w, wid, "Return")
    page_link_still_navigates(w, shell, "/while-the-updater-waits")
    # The check's limit is 30 seconds, and so is the download's stall limit.
    shell.wait_stderr(CHECK_FAILED + "the update server did not answer within 30 seconds", 60)
    wait_dialog(w, "Update", timeout=60)
    assert_untouched(shell, bundle, before)
    page_link_still_navigates(w, shell, "/after-the-updater-gave-up")
    stop(w)


def check_an_archive_without_a_top_level_folder_is_refused(w):
    install_bundle(w)
    bundle = os.path.dirname(w.env.binary)
    before = folder_digest(bundle)
    publish(w, "0.2.0")
    # The same release's files, but at the archive's top level, validly signed.
    archive = release_file(w, ".tar.gz")
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as tar:
        for name, content, mode in (("Zanvo", open(w.built_binary, "rb").read(), 0o755),
                                    ("bundle.json", BUNDLE_MARK.encode(), 0o644)):
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(content), mode
            tar.addfile(info, io.BytesIO(content))
    with open(archive, "wb") as f:
        f.write(data.getvalue())
    subprocess.run(["minisign", "-S", "-s", DEMO_KEY, "-m", archive, "-x", archive + ".minisig",
                    "-t", "version:0.2.0"], check=True, capture_output=True, timeout=60)
    with open(archive + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    manifest_path = release_file(w, "latest.json")
    with open(manifest_path) as f:
        manifest = json.load(f)
    for entry in manifest["platforms"].values():
        entry["signature"] = signature
    with open(manifest_path, "w") as f:
        json.dump(manifest, f)
    mark = w.rec["backend"].mark()
    shell = w.start_shell()
    wid = wait_dialog(w, OFFER)
    answer(w, wid, "Return")
    wait_dialog(w, "Update")
    downloads = [e for e in w.backend(mark, op="release-file") if e["name"].endswith(".tar.gz")]
    assert downloads, "the release was never downloaded"
    assert_untouched(shell, bundle, before)
    page_link_still_navigates(w, shell, "/after-a-refused-archive")
    stop(w)


def check_a_copy_outside_a_bundle_says_it_cannot_update_itself(w):
    install_bundle(w)
    folder = os.path.dirname(w.env.binary)
    os.remove(os.path.join(folder, "bundle.json"))  # a build folder, say
    with open(os.path.join(folder, "beside-the-executable.txt"), "w") as f:
        f.write("must survive\n")
    before = folder_digest(folder)
    publish(w, "0.2.0")
    mark = w.rec["backend"].mark()
    shell = w.start_shell()
    line = CHECK_FAILED + "this copy was not installed from a release bundle, so it cannot update itself"
    shell.wait_stderr(line, 60)
    assert OFFER not in w.window_names()
    choose_check_for_updates(w)
    wid = wait_dialog(w, "Update")
    answer(w, wid, "Return")
    waiting.until(lambda: shell.diagnostics().count(line) == 2, 30, "the second check's line")
    downloads = [e for e in w.backend(mark, op="release-file") if e["name"].endswith(".tar.gz")]
    assert downloads == [], downloads
    assert folder_digest(folder) == before
    assert shell.running()
    stop(w)
