"""A release as its maker makes it and a user installs and removes it.

The build under test is made with README.md's own "Make a release" commands
(tests/e2e/release_build.sh, run by ctest before this scenario): a RelWithDebInfo build for
example hosts (the reserved .example names, which this world maps to its stand-ins), a backend
key of its own and an update key with a password generated for the run, kept in the maker's
home as the README keeps them. scripts/release.sh makes the release without --demo, and
refuses, leaving its output folder as it was, every release that installed copies would not
take. The README's own release command makes the release that the README's own commands,
read from README.md, check, install into a fresh home and remove again. Between the two the
installed program starts and takes zanvoai: links through xdg-open in a session that names no
desktop (xdg-utils' own launcher reads the entry then) and through gio.

The installed release shows its icon in About as test_about_panel.py checks it.

ZANVO_TEST_PROFILE_BINARY names a build of the local test profile (ctest passes the main
build's Zanvo): the release script must refuse it without --demo.
"""
import base64
import json
import os
import re
import shlex
import shutil
import subprocess
import tarfile
import urllib.parse

import readme_commands
import test_about_panel as about_panel  # its check runs here on the installed release
from harness import waiting

E2E = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(E2E))
README = os.path.join(ROOT, "README.md")
RELEASE = os.path.join(ROOT, "scripts", "release.sh")
DEMO_KEY = os.path.join(ROOT, "tests", "fixtures", "demo-update.key")
DEMO_PUB = os.path.join(ROOT, "tests", "fixtures", "demo-update.pub")
# A key pair without a password whose key id starts with a zero nibble, which minisign writes
# without it (15 hex digits).
SHORT_ID_KEY = os.path.join(ROOT, "tests", "fixtures", "short-id-update.key")
SHORT_ID_PUB = os.path.join(ROOT, "tests", "fixtures", "short-id-update.pub")
# The update key's password, as release_build.sh gave it.
PASSWORD = "release-e2e-password"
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


def maker_home(w):
    return os.path.join(release_build(w), "maker-home")


def maker_file(w, name):
    """A file the README's commands keep in the maker's ~/.config/zanvo-release."""
    return os.path.join(maker_home(w), ".config", "zanvo-release", name)


def updates_folder(w):
    return "https://%s/storage/v1/object/public/desktop-releases/Zanvo/" % w.hosts["backend"]


def make_release(w, *extra, binary=None, key=None, out=None, password=PASSWORD, env=None):
    """Runs the release script; `password` is what the key's password prompt reads (None:
    nothing to read, as with no terminal)."""
    command = ["bash", RELEASE, "--binary", binary or os.path.join(release_build(w), "Zanvo"),
               "--key", key or maker_file(w, "zanvo-update.key"),
               "--base-url", updates_folder(w), "--out", out or os.path.join(w.env.root, "release")]
    stdin = {} if password is None else {"input": password + "\n"}
    if password is None:
        stdin["stdin"] = subprocess.DEVNULL
    return subprocess.run(command + list(extra), capture_output=True, text=True, timeout=300,
                          start_new_session=True, env=env, **stdin)


def key_id(public_key_file):
    """The key id of a minisign public-key file, as minisign names it in its comment (in hex,
    without leading zeros)."""
    with open(public_key_file) as f:
        return re.search(r"minisign public key ([0-9A-F]{1,16})\b", f.readline()).group(1)


def snapshot(folder):
    """What a folder holds: each file's name, bytes and modification time (None: no folder)."""
    if not os.path.exists(folder):
        return None
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            found[name] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def readme_block(heading, word):
    return readme_commands.block_with(README, heading, word)


def as_this_run(w, script):
    """A README script with what this run supplies: its archive's version and architecture,
    its hosts, its build folder and the script's own path."""
    script = re.sub(r"Zanvo_[0-9][^ ]*_linux-[a-z0-9_]+\.tar\.gz", w.archive_name, script)
    script = re.sub(r"\b(app|crm|agency|backend)\.example\.com\b",
                    lambda m: w.hosts[m.group(1)], script)
    script = re.sub(r"\bbuild-release\b", shlex.quote(release_build(w)), script)
    return script.replace("scripts/release.sh", shlex.quote(RELEASE))


def run_script(w, script, cwd, env=None, expect=0, **kwargs):
    done = subprocess.run(["bash", "-e", "-c", script], cwd=cwd, env=env or w.env.child_env(),
                          capture_output=True, text=True, timeout=300, **kwargs)
    if expect == 0:
        assert done.returncode == 0, (script, done.stdout, done.stderr)
    return done


def run_readme(w, heading, cwd, word):
    return run_script(w, as_this_run(w, readme_block(heading, word)), cwd)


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
    assert "-DCMAKE_BUILD_TYPE=RelWithDebInfo" in done.stderr, done.stderr  # how to build for real
    # Every command of that hint is safe to paste: a shell reads it as it is meant, with no
    # placeholder that it would take for a redirect.
    hint = "\n".join(line[2:] for line in done.stderr.splitlines() if line.startswith("  "))
    assert "scripts/release.sh --binary" in hint, done.stderr
    assert not re.search(r"<[^(]", hint), hint
    syntax = subprocess.run(["bash", "-n"], input=hint, capture_output=True, text=True)
    assert syntax.returncode == 0, (hint, syntax.stderr)
    done = make_release(w, "--version", "9.9.9", out=refused)
    assert done.returncode != 0, done.stdout
    assert "refusing to label a %s program 9.9.9" % program_version(w) in done.stderr, done.stderr
    assert not os.path.exists(refused), os.listdir(refused)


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
    verified = subprocess.run(["minisign", "-V", "-P", built_in_key(w), "-m", archive],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    # The public key published beside the archive is the one built into the program.
    with open(os.path.join(w.env.root, "release", "zanvo-update.pub")) as f:
        assert f.read().splitlines()[1] == built_in_key(w)
    with tarfile.open(archive) as tar:
        names = sorted(tar.getnames())
        executable = tar.extractfile("Zanvo/Zanvo").read()
        module = tar.extractfile("Zanvo/libzanvo-desktop.so").read()
    assert "Zanvo/install-desktop-entry.sh" in names, names
    for name, data in (("Zanvo", executable), ("libzanvo-desktop.so", module)):
        assert b".debug_info" not in data and b".symtab" not in data, name + " is not stripped"
    # The README's build has debug info, so its debug archive is there, and each stripped
    # file names its debug file in it.
    debug_archive = archive.replace(".tar.gz", ".debug.tar.gz")
    assert debug_archive in done.stdout.splitlines(), done.stdout
    with tarfile.open(debug_archive) as tar:
        assert tar.getnames() == ["debug", "debug/Zanvo.debug",
                                  "debug/libzanvo-desktop.so.debug"], tar.getnames()
    for name, data in (("Zanvo", executable), ("libzanvo-desktop.so", module)):
        assert (name + ".debug\0").encode() in data, name + " names no debug file"


def built_in_key_text(w):
    """The update key built into the release build, as its settings give it (base64)."""
    path = os.path.join(release_build(w), "generated", "zanvo", "build_settings.h")
    with open(path) as f:
        return re.search(r'kUpdatePubkey = "([^"]*)"', f.read()).group(1)


def built_in_key(w):
    """The key line of the update key built into the release build."""
    return base64.b64decode(built_in_key_text(w)).decode().splitlines()[1]


def other_key_pair(w, name):
    """A key pair of another maker, without a password."""
    folder = os.path.join(w.env.root, "keys")
    os.makedirs(folder, exist_ok=True)
    pub, key = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    if not os.path.exists(key):
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True,
                       capture_output=True, timeout=60)
    return key, pub


def check_a_key_the_program_does_not_trust_is_refused_naming_both_key_ids(w):
    built = key_id(maker_file(w, "zanvo-update.pub"))
    out = os.path.join(w.env.root, "wrong-key")
    other_key, other_pub = other_key_pair(w, "other")
    for key, pub in ((other_key, other_pub), (DEMO_KEY, DEMO_PUB), (SHORT_ID_KEY, SHORT_ID_PUB)):
        done = make_release(w, key=key, out=out, password=None)
        assert done.returncode != 0, done.stdout
        said = "release: refusing the signature: %s signed with key id %s" % (key, key_id(pub))
        assert said in done.stderr and "key id %s" % built in done.stderr, done.stderr
        assert not os.path.exists(out), os.listdir(out)
    # A change of key: the build carries its new key, and the key installed copies trust
    # today signs. What that key verifies is released, with that key published beside it.
    done = make_release(w, "--previous-pubkey", other_pub, key=other_key, out=out, password=None)
    assert done.returncode == 0, done.stderr
    with open(other_pub) as f, open(os.path.join(out, "zanvo-update.pub")) as g:
        assert f.read() == g.read()
    archive = done.stdout.splitlines()[0]
    verified = subprocess.run(["minisign", "-V", "-p", other_pub, "-m", archive],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    shutil.rmtree(out)
    # ... but not when the previous key did not sign it, nor with the demo key.
    for pub, said in ((maker_file(w, "zanvo-update.pub"), "release: refusing the signature"),
                      (DEMO_PUB, "release: refusing --previous-pubkey %s: it is the demo update key"
                       % DEMO_PUB)):
        done = make_release(w, "--previous-pubkey", pub, key=other_key, out=out, password=None)
        assert done.returncode != 0 and said in done.stderr, done.stderr
        assert not os.path.exists(out), os.listdir(out)


def check_a_failed_signing_leaves_the_output_folder_as_it_was(w):
    out = os.path.join(w.env.root, "release")
    before = snapshot(out)
    assert before and "latest.json" in before, "no release to keep"
    cases = [
        ("a wrong password", {"password": "not-the-password"}, "Wrong password for that key"),
        ("no terminal and nothing on standard input", {"password": None},
         "no password to read: no terminal, and nothing on standard input"),
        ("a public key given as --key", {"key": maker_file(w, "zanvo-update.pub")},
         "was an actual secret key given?"),
    ]
    for name, options, reason in cases:
        done = make_release(w, out=out, **options)
        assert done.returncode != 0, (name, done.stdout)
        assert "release: could not sign with" in done.stderr and reason in done.stderr, \
            (name, done.stderr)
        assert snapshot(out) == before, name
    # A step before the signing that fails: an executable that strip cannot read (a text
    # file that carries the build's key, so that it passes for this build's).
    with open(maker_file(w, "backend-anon-key")) as f:
        binary = a_copy_of_the_build(w, "unreadable-executable", f.read().strip())
    with open(binary, "w") as f:
        f.write("#!/bin/sh\n# %s\n" % built_in_key_text(w))
    done = make_release(w, binary=binary, out=out)
    assert done.returncode != 0, done.stdout
    assert "release: strip could not strip %s" % binary in done.stderr, done.stderr
    assert snapshot(out) == before
    # A folder that does not exist yet stays so.
    missing = os.path.join(w.env.root, "never-made", "release")
    done = make_release(w, out=missing, password="not-the-password")
    assert done.returncode != 0 and not os.path.exists(missing), done.stderr
    assert not os.path.exists(os.path.dirname(missing))


def a_copy_of_the_build(w, name, anon_key):
    """A build folder as the release build's, whose settings name another backend key."""
    folder = os.path.join(w.env.root, name)
    os.makedirs(os.path.join(folder, "generated", "zanvo"))
    for file in ("Zanvo", "libzanvo-desktop.so", "CMakeCache.txt"):
        shutil.copy2(os.path.join(release_build(w), file), folder)
    settings = os.path.join("generated", "zanvo", "build_settings.h")
    with open(os.path.join(release_build(w), settings)) as f:
        text = f.read()
    text, count = re.subn(r'(kBackendAnonKey = ")[^"]*(")',
                          lambda m: m.group(1) + anon_key + m.group(2), text)
    assert count == 1, text
    with open(os.path.join(folder, settings), "w") as f:
        f.write(text)
    return os.path.join(folder, "Zanvo")


def local_anon_key():
    with open(os.path.join(ROOT, "cmake", "Settings.cmake")) as f:
        return re.search(r'set\(ZANVO_BACKEND_ANON_KEY\s+"([^"]+)"', f.read()).group(1)


def check_an_empty_or_local_backend_key_is_refused(w):
    out = os.path.join(w.env.root, "backend-key")
    for name, anon_key, reason in (
            ("empty-anon-key", "", "its backend anonymous key is empty"),
            ("local-anon-key", local_anon_key(),
             "it keeps the local profile's backend anonymous key")):
        binary = a_copy_of_the_build(w, name, anon_key)
        done = make_release(w, binary=binary, out=out)
        assert done.returncode != 0 and "release:   " + reason in done.stderr, done.stderr
        assert "backend-anon-key" in done.stderr, done.stderr  # where the key comes from
        assert not os.path.exists(out)
        if anon_key == "":
            assert make_release(w, "--demo", binary=binary, out=out).returncode == 0
            shutil.rmtree(out)
    # The copy with the release build's own key is released: the refusal is the key's.
    with open(maker_file(w, "backend-anon-key")) as f:
        binary = a_copy_of_the_build(w, "own-anon-key", f.read().strip())
    done = make_release(w, binary=binary, out=out)
    assert done.returncode == 0, done.stderr
    shutil.rmtree(out)


def check_bad_addresses_and_outputs_are_refused_with_a_release_line(w):
    out = os.path.join(w.env.root, "bad-arguments")
    for base_url in ("backend.zanvo.example/x/", "http://%s/x/" % w.hosts["backend"],
                     "https:///x/", "https://", "//%s/x/" % w.hosts["backend"],
                     "https://%s/x/?token=1" % w.hosts["backend"], "https://user@host/x/",
                     "ftp://%s/x/" % w.hosts["backend"], "https://%s/a b/" % w.hosts["backend"]):
        command = ["bash", RELEASE, "--binary", os.path.join(release_build(w), "Zanvo"),
                   "--key", maker_file(w, "zanvo-update.key"), "--base-url", base_url,
                   "--out", out]
        done = subprocess.run(command, capture_output=True, text=True, timeout=60,
                              input=PASSWORD + "\n")
        assert done.returncode != 0, (base_url, done.stdout)
        assert "release: --base-url must be an absolute https:// address" in done.stderr, \
            (base_url, done.stderr)
        assert not os.path.exists(out), base_url
    # --out naming a file.
    with open(out, "w") as f:
        f.write("a file\n")
    done = make_release(w, out=out)
    assert done.returncode != 0, done.stdout
    assert done.stderr.startswith("release: --out %s is not a folder" % out), done.stderr
    with open(out) as f:
        assert f.read() == "a file\n"


def tar_members(archive):
    with tarfile.open(archive) as tar:
        return [(m.name, m.mtime, m.uid, m.gid, m.uname, m.gname, m.mode) for m in tar]


def check_the_same_build_gives_the_same_archive_bytes(w):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    runs = []
    for index in (1, 2):
        out = os.path.join(w.env.root, "again-%d" % index)
        done = make_release(w, out=out, env=env)
        assert done.returncode == 0, done.stderr
        runs.append(out)
    archives = [w.archive_name, w.archive_name.replace(".tar.gz", ".debug.tar.gz")]
    for name in archives:
        first, second = (open(os.path.join(out, name), "rb").read() for out in runs)
        assert first == second, name + " differs between two runs"
    # Only the signature's trusted comment (its time) tells the runs apart.
    comments = []
    for out in runs:
        with open(os.path.join(out, w.archive_name + ".minisig")) as f:
            comments.append(f.read().splitlines()[2])
    assert [re.sub(r"timestamp:[0-9]+", "", c) for c in comments][0] == \
        [re.sub(r"timestamp:[0-9]+", "", c) for c in comments][1], comments
    # Every file carries the time of the source tree's last commit, owner 0, sorted names,
    # fixed modes; gzip keeps no name and no time.
    commit_time = int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                                     capture_output=True, text=True, check=True).stdout)
    for name in archives:
        path = os.path.join(runs[0], name)
        members = tar_members(path)
        assert [m[0] for m in members] == sorted(m[0] for m in members), members
        for member in members:
            assert member[1:6] == (commit_time, 0, 0, "root", "root") or \
                member[1:4] == (commit_time, 0, 0), member
            assert member[6] in (0o755, 0o644), member
        with open(path, "rb") as f:
            header = f.read(10)
        assert header[3] & 0x08 == 0 and header[4:8] == b"\0\0\0\0", header  # FNAME, MTIME
    # SOURCE_DATE_EPOCH chooses the time.
    env["SOURCE_DATE_EPOCH"] = "1700000000"
    out = os.path.join(w.env.root, "again-epoch")
    done = make_release(w, out=out, env=env)
    assert done.returncode == 0, done.stderr
    assert {m[1] for m in tar_members(os.path.join(out, w.archive_name))} == {1700000000}
    for out in runs + [out]:
        shutil.rmtree(out)


def check_the_readme_release_commands_make_a_release_the_program_accepts(w):
    # The README's commands, run by the maker in a folder of their own: first with the
    # password typed at the prompt, then as a CI runs them, with no terminal.
    maker = os.path.join(w.env.root, "maker")
    os.makedirs(maker)
    env = dict(w.env.child_env(), HOME=maker_home(w))
    blocks = [b for b in readme_commands.blocks(README, "Make a release")
              if "scripts/release.sh" in b]
    assert len(blocks) == 2 and "ZANVO_UPDATE_KEY_PASSWORD" in blocks[1], blocks
    release = os.path.join(maker, "dist-release")
    done = run_script(w, as_this_run(w, blocks[0]), maker, env=env, input=PASSWORD + "\n")
    first = snapshot(release)
    shutil.rmtree(release)
    run_script(w, as_this_run(w, blocks[1]), maker, stdin=subprocess.DEVNULL,
               env=dict(env, ZANVO_UPDATE_KEY_PASSWORD=PASSWORD))
    second = snapshot(release)
    assert sorted(first or {}) == sorted(second or {}) == sorted(
        [w.archive_name, w.archive_name + ".minisig", "zanvo-update.pub", "latest.json",
         w.archive_name.replace(".tar.gz", ".debug.tar.gz")]), \
        (sorted(first or {}), sorted(second or {}), done.stderr)
    assert first[w.archive_name][0] == second[w.archive_name][0]
    # What the program trusts verifies it.
    verified = subprocess.run(["minisign", "-V", "-P", built_in_key(w), "-m",
                               os.path.join(release, w.archive_name)],
                              capture_output=True, text=True, timeout=60)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    w.readme_release = release


def fresh_home(w, name):
    """A home with nothing in it: no ~/Applications, no ~/.local, no ~/.config."""
    fresh = os.path.join(w.env.root, name)
    os.makedirs(fresh)
    w.env.home = fresh
    w.env.config_home = os.path.join(fresh, ".config")
    w.env.data_home = os.path.join(fresh, ".local", "share")
    w.env.cache_home = os.path.join(fresh, ".cache")
    return fresh


def check_the_readme_install_commands_install_nothing_from_a_changed_download(w):
    download = os.path.join(w.env.root, "changed-download")
    shutil.copytree(w.readme_release, download)
    with open(os.path.join(download, w.archive_name), "r+b") as f:
        f.seek(1000)
        byte = f.read(1)
        f.seek(1000)
        f.write(bytes([byte[0] ^ 1]))
    home = fresh_home(w, "home-of-a-changed-download")
    done = run_script(w, as_this_run(w, readme_block("Install a release", "tar -xzf")), download,
                      expect=None)
    assert done.returncode != 0, done.stdout
    assert "Signature verification failed" in done.stdout + done.stderr, done.stderr
    assert not os.path.exists(os.path.join(home, "Applications")), os.listdir(home)


def check_the_readme_install_commands_work_on_a_fresh_home(w):
    fresh = fresh_home(w, "fresh-home")
    run_readme(w, "Install a release", w.readme_release, "tar -xzf")
    binary = os.path.join(fresh, "Applications", "Zanvo", "Zanvo")
    assert os.access(binary, os.X_OK), binary
    with open(entry_path(w)) as f:
        entry = f.read()
    assert "\nExec=%s %%u\n" % binary in entry, entry
    assert len(installed_icons(w)) == 3, installed_icons(w)
    assert scheme_default(w) == ENTRY
    w.env.binary = binary


def needed_libraries(path):
    done = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", done.stdout)


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def highest_symbol_version(path, prefix):
    done = subprocess.run(["objdump", "-T", path], capture_output=True, text=True, check=True)
    found = set(re.findall(r"\b%s_([0-9][0-9.]*[0-9])\b" % prefix, done.stdout))
    return max(found, key=version_key, default=None)


def library_path(soname):
    """Where this system's dynamic linker finds a library."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True,
                             check=True).stdout
    paths = re.findall(r"^\s*%s \(libc6,x86-64[^)]*\) => (\S+)$" % re.escape(soname), listing,
                       re.M) or re.findall(r"^\s*%s \([^)]*\) => (\S+)$" % re.escape(soname),
                                           listing, re.M)
    assert paths, "this system has no " + soname
    return paths[0]


def package_of(soname):
    """The Debian package that holds a library the system has, by its soname."""
    path = library_path(soname)
    for path in (path, os.path.realpath(path), "/usr" + path):
        done = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0]
    raise AssertionError("no package holds " + library_path(soname))


def check_the_readme_names_what_the_system_needs(w):
    """What the released files need (their NEEDED libraries and glibc's and libstdc++'s symbol
    versions) is named in "Install a release", and its apt command installs it."""
    folder = os.path.dirname(w.env.binary)
    files = [os.path.join(folder, "Zanvo"), os.path.join(folder, "libzanvo-desktop.so")]
    with open(README) as f:
        text = f.read()
    section = text[text.index("## Install a release\n"):]
    section = section[:section.index("\n## ", 3)]
    apt = readme_block("Install a release", "apt install").split()
    for soname in sorted({n for path in files for n in needed_libraries(path)}):
        assert "`%s`" % soname in section, "the README does not name " + soname
        assert package_of(soname) in apt, (soname, package_of(soname), apt)
    # The floors the README names are what the files need, for glibc and for libstdc++ (and
    # so no more than the system they were built on has).
    for prefix, pattern, system_library in (
            ("GLIBC", r"glibc ([0-9.]+[0-9]) or later", "libc.so.6"),
            ("GLIBCXX", r"`GLIBCXX_([0-9.]+[0-9])`", "libstdc++.so.6")):
        named = re.findall(pattern, section)
        assert len(named) == 1, (prefix, named)
        needed = [v for v in (highest_symbol_version(path, prefix) for path in files) if v]
        has = highest_symbol_version(library_path(system_library), prefix)
        assert needed and has, (prefix, needed, has)
        assert max(map(version_key, needed)) == version_key(named[0]) <= version_key(has), \
            (prefix, "needed", needed, "named", named[0], "the system has", has)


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
    done = run_readme(w, "Remove Zanvo", w.env.home, "--uninstall")
    assert not os.path.exists(os.path.join(w.env.home, "Applications", "Zanvo"))
    assert not os.path.exists(entry_path(w))
    assert installed_icons(w) == [], installed_icons(w)
    assert scheme_default(w) == "", scheme_default(w)
    assert gio_handlers(w) == [], gio_handlers(w)
    for folder in (os.path.join(w.env.config_home, APP_ID), website_data,
                   os.path.join(w.env.cache_home, APP_ID)):
        assert folder in done.stdout, (folder, done.stdout)
    assert os.path.isdir(website_data), "the user's data went with the program"
