#!/usr/bin/env python3
"""No second launch is lost: 1,000 one after another, then 1,000 as waves of 50 at once.

    bench/second_launch_burst.py [--build-dir build-bench] [--sequential 1000]
                                 [--waves 20] [--wave-size 50]

Runs in the end-to-end tests' private world (this file is also a scenario of
tests/e2e/run.py, which it hands itself to). One copy of the shell runs; every launch is
`Zanvo zanvoai://open?code=<unique>&ds=x`, a sign-in return link with no attempt pending,
for which the running copy writes one refusal line on its standard error. Each launch
must exit 0, and in the end the running copy must have written exactly one line per
launch. Then a page link must still navigate the window (the page reports its load).
Prints the counts, the timings and PASS or FAIL.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN_PY = os.path.join(REPO, "tests", "e2e", "run.py")
REFUSAL = "[Zanvo] sign-in link that this app did not start: ignored"
SETTINGS_VAR = "ZANVO_BENCH_BURST"


def return_link(number):
    return "zanvoai://open?code=burst%06d&ds=x" % number


def launch(w, number):
    return subprocess.Popen([w.env.binary, return_link(number)], env=w.env.child_env(),
                            cwd=w.env.home, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(proc, started, timeout=60):
    """(exit status or None on time-out, seconds from exec to exit, standard error)."""
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        return None, time.monotonic() - started, err
    return proc.returncode, time.monotonic() - started, err


def refusals(shell):
    return shell.stderr_lines().count(REFUSAL)


def wait_refusals(shell, expected, timeout=120):
    """Waits until the running copy has written `expected` refusals (or stops gaining)."""
    deadline = time.monotonic() + timeout
    count = refusals(shell)
    while count < expected and time.monotonic() < deadline:
        time.sleep(0.2)
        count = refusals(shell)
    time.sleep(1.0)  # any extra line would show up now
    return refusals(shell)


def describe(times):
    ms = sorted(t * 1000 for t in times)
    p95 = ms[min(len(ms) - 1, int(len(ms) * 0.95))]
    return "median %.1f ms, p95 %.1f ms, max %.1f ms" % (statistics.median(ms), p95, ms[-1])


def check_no_second_launch_is_lost(w):
    from harness import waiting

    sequential, waves, wave_size = (int(x) for x in
                                    os.environ.get(SETTINGS_VAR, "1000,20,50").split(","))
    shell = w.shell()
    failures = []
    number = 0
    print("load average before: %.2f %.2f %.2f" % os.getloadavg(), flush=True)

    # One after another.
    base = refusals(shell)
    times = []
    began = time.monotonic()
    for _ in range(sequential):
        number += 1
        started = time.monotonic()
        status, elapsed, err = finish(launch(w, number), started)
        times.append(elapsed)
        if status != 0:
            failures.append((number, status, err.decode(errors="replace")[-300:]))
    sequential_wall = time.monotonic() - began
    seen_sequential = wait_refusals(shell, base + sequential) - base
    print("sequential: %d launches in %.1f s (%.0f/s), each %s; refusals seen %d"
          % (sequential, sequential_wall, sequential / sequential_wall, describe(times),
             seen_sequential), flush=True)

    # Waves of `wave_size` started at once.
    base = refusals(shell)
    times = []
    wave_walls = []
    began = time.monotonic()
    for _ in range(waves):
        wave_began = time.monotonic()
        procs = []
        for _ in range(wave_size):
            number += 1
            procs.append((number, time.monotonic(), launch(w, number)))
        for n, started, proc in procs:
            status, elapsed, err = finish(proc, started)
            times.append(elapsed)
            if status != 0:
                failures.append((n, status, err.decode(errors="replace")[-300:]))
        wave_walls.append(time.monotonic() - wave_began)
    burst_wall = time.monotonic() - began
    burst_total = waves * wave_size
    seen_burst = wait_refusals(shell, base + burst_total) - base
    print("bursts: %d waves of %d in %.1f s (%.0f/s), each wave median %.0f ms, max %.0f ms; "
          "each launch %s; refusals seen %d"
          % (waves, wave_size, burst_wall, burst_total / burst_wall,
             statistics.median(wave_walls) * 1000, max(wave_walls) * 1000, describe(times),
             seen_burst), flush=True)

    # Still responsive: a page link navigates the window.
    target = "https://%s/after-the-burst" % w.hosts["app"]
    mark = w.rec["reports"].mark()
    started = time.monotonic()
    done = subprocess.run([w.env.binary, "zanvoai://open?url=https%3A%2F%2F" + w.hosts["app"]
                           + "%2Fafter-the-burst"], env=w.env.child_env(), cwd=w.env.home,
                          capture_output=True, timeout=60)
    responsive = False
    try:
        w.wait_report(mark=mark, kind="load", top=True, href=target, timeout=60,
                      what="the page the final link names")
        responsive = done.returncode == 0
        print("final page link: loaded %.0f ms after its launch" %
              ((time.monotonic() - started) * 1000))
    except waiting.Timeout:
        print("final page link: no load report within 60 s")
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())

    windows = len(w.visible_windows(shell.pid))
    ok = (not failures and seen_sequential == sequential and seen_burst == burst_total
          and responsive and shell.running() and windows == 1)
    for n, status, err in failures[:10]:
        print("  launch %d: exit %s %s" % (n, status, err.strip()))
    print("%s: launches %d, failed launches %d, refusals %d + %d of %d + %d expected, "
          "running copy %s with %d window(s), final link %s"
          % ("PASS" if ok else "FAIL", number, len(failures), seen_sequential, seen_burst,
             sequential, burst_total, "alive" if shell.running() else "GONE", windows,
             "navigated" if responsive else "NOT navigated"), flush=True)
    assert ok, "a second launch was lost or the running copy stopped answering"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--sequential", type=int, default=1000)
    parser.add_argument("--waves", type=int, default=20)
    parser.add_argument("--wave-size", type=int, default=50)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    os.environ[SETTINGS_VAR] = "%d,%d,%d" % (args.sequential, args.waves, args.wave_size)
    os.execv(sys.executable, [sys.executable, RUN_PY, "--binary", os.path.join(build, "Zanvo"),
                              "--build-dir", build, os.path.abspath(__file__)])


if __name__ == "__main__":
    main()
