"""Folders the program cannot write to (here: mounted read-only, as root ignores permissions).

A data folder that cannot be written gets one clear line naming it and saying what it means
(cookies, and with them a sign-in, last only for this run), instead of the web engine's own
warnings; the run goes on with its website data in memory. A cache folder that cannot be
written gets its own line, and pages are still kept from the platform's local host name (the
rule that does it is compiled elsewhere).
"""
import glob
import os
import subprocess

from harness import waiting

IDENTIFIER = "ai.zanvo.desktop"


def read_only(path):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "--bind", path, path], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", path], check=True)


def writable_again(path):
    subprocess.run(["umount", path], check=True)


def diagnostic_naming(shell, folder):
    return waiting.until(lambda: [l for l in shell.diagnostics() if folder in l], 30,
                         "a diagnostic line naming %s" % folder)[0]


def check_a_read_only_data_folder_is_named_and_the_data_lasts_the_run(w):
    data = os.path.join(w.env.data_home, IDENTIFIER)
    read_only(data)
    try:
        shell = w.start_shell()
        line = diagnostic_naming(shell, data)
        assert line == ("[Zanvo] website data cannot be saved in %s (Read-only file system): "
                        "cookies, and with them any sign-in, last only until Zanvo is closed. "
                        "Make that folder writable to keep them." % data), line
        # The run goes on, its cookies in memory: one set now is still there on the next page.
        assert w.js_value("document.cookie = 'kept=1; path=/; max-age=3600; secure';"
                          " return document.cookie;") == "kept=1"
        w.navigate(w.page_url("app", "/second"))
        w.navigate(w.page_url("app", "/third"))
        assert "kept=1" in w.js_value("return document.cookie;")
        # Nothing but the program's own lines: the engine never tried the folder.
        foreign = [l for l in shell.stderr_lines() if l.strip() and not l.startswith("[Zanvo] ")]
        assert foreign == [], foreign
        assert len([l for l in shell.diagnostics() if data in l]) == 1, shell.diagnostics()
        assert os.listdir(data) == []
        shell.quit()
    finally:
        writable_again(data)


def check_a_read_only_cache_folder_is_named_and_the_local_host_name_stays_closed(w):
    cache = os.path.join(w.env.cache_home, IDENTIFIER)
    read_only(cache)
    try:
        shell = w.start_shell()
        line = diagnostic_naming(shell, cache)
        assert line == ("[Zanvo] the cache folder %s cannot be written (Read-only file system): "
                        "a temporary folder stands in until Zanvo is closed, so pages load more "
                        "slowly at the next start" % cache), line
        stand_ins = glob.glob("/tmp/zanvo-cache-*")
        assert len(stand_ins) == 1, stand_ins
        # The rule that keeps pages from the local host name is compiled in the stand-in, and
        # holds in this page and in one of another site (another web process).
        for role in ("app", "crm"):
            w.navigate(w.page_url(role, "/local-host-probe"))
            outcomes = w.js_value("""
              const outcomes = [];
              for (const url of ['http://zanvo.localhost/fetched',
                                 'https://zanvo.localhost/fetched',
                                 'http://zanvo.localhost:8443/fetched']) {
                try { await fetch(url, {mode: 'no-cors', cache: 'no-store'});
                      outcomes.push('loaded'); }
                catch (e) { outcomes.push('blocked'); }
              }
              return outcomes;""")
            assert outcomes == ["blocked"] * 3, (role, outcomes)
        assert [r for r in w.rec["requests"].since(0) if r["host"] == "zanvo.localhost"] == []
        assert os.path.isdir(os.path.join(stand_ins[0], "content-filters"))
        # Nothing but that line: no compile error, no warning from the engine.
        lines = [l for l in shell.stderr_lines() if l.strip()]
        assert lines == [line], lines
        # The stand-in goes with the program.
        shell.quit()
        assert glob.glob("/tmp/zanvo-cache-*") == []
    finally:
        writable_again(cache)
