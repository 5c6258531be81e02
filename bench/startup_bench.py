#!/usr/bin/env python3
"""Start-up time and memory of the shell against WebKitGTK's MiniBrowser on the same page.

    bench/startup_bench.py [--build-dir build-bench] [--runs 10] [--settle 3.0]
                           [--interval 1.0] [--agree 2.0] [--max-reads 12]

Runs in the end-to-end tests' private world (namespaces, test CA, HTTPS stand-ins, Xvfb):
this file is also a scenario of tests/e2e/run.py, which it hands itself to. Each run
starts one program fresh:
  - start-up: from just before exec until the stand-in's start page reports its load event
    to its server (the time the server recorded the report);
  - memory: PSS (the Pss line of /proc/<pid>/smaps_rollup) summed over the program's UI
    process and every process below it (WebKitWebProcess, WebKitNetworkProcess). Both
    programs keep changing for a while after the load event, and no fixed wait is safe: at
    3 s after it, 4 of 22 readings fell into a mode about 60 MiB lower in PSS (at 8-10 s, 28
    of 28 were steady). So the first reading is taken `--settle` seconds after the load
    report, then one every `--interval` seconds until two in a row agree within `--agree`
    MiB of PSS, the later one counting; after `--max-reads` readings without agreement the
    run counts its last reading and is marked unsettled (the summary says how many were).
    USS (Private_Clean + Private_Dirty, the pages no other process shares) is shown beside
    it: PSS also moves with whatever else on the machine maps the same libraries (any other
    program running WebKit), USS does not.
The two programs take turns, the first of each pair alternating; one warm-up run each is
not counted. Prints the medians and spread side by side.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN_PY = os.path.join(REPO, "tests", "e2e", "run.py")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SOCKET = "/tmp/ai_zanvo_desktop_si.sock"

RUNS_VAR = "ZANVO_BENCH_RUNS"
SETTLE_VAR = "ZANVO_BENCH_SETTLE"
INTERVAL_VAR = "ZANVO_BENCH_INTERVAL"
AGREE_VAR = "ZANVO_BENCH_AGREE"
MAX_READS_VAR = "ZANVO_BENCH_MAX_READS"
MINIBROWSER_VAR = "ZANVO_BENCH_MINIBROWSER"


# ---------------------------------------------------------------- processes and memory
def process_table():
    """pid -> (parent pid, command name) for every process visible here."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        table[int(entry)] = (ppid, name)
    return table


def process_tree(root):
    """The root and all its descendants: [(pid, name)]."""
    table = process_table()
    tree = [root] if root in table else []
    index = 0
    while index < len(tree):
        parent = tree[index]
        tree.extend(pid for pid, (ppid, _) in table.items() if ppid == parent)
        index += 1
    return [(pid, table[pid][1]) for pid in tree]


def rollup_kib(pid):
    """(PSS, USS) in KiB. PSS shares each page among the processes that map it, so it also
    moves with whatever else on the machine maps the same libraries; USS (the private pages)
    does not."""
    pss = uss = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass
    return pss, uss


def program_name(pid, fallback):
    """The executable's file name (the kernel's command name stops at 15 characters)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            first = f.read().split(b"\0", 1)[0].decode(errors="replace")
        return os.path.basename(first) or fallback
    except OSError:
        return fallback


def mapping_pss_kib(pid):
    """{mapped file or [kind]: PSS in KiB} from /proc/<pid>/smaps: where a process's memory
    lives. Anonymous mappings are summed under their kind ("[heap]", "[anon]", ...)."""
    found = {}
    name = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                first = line.split(" ", 1)[0]
                if "-" in first and not first.endswith(":"):
                    fields = line.split()
                    name = fields[5] if len(fields) >= 6 else "[anon]"
                    if name.startswith("/memfd:"):
                        name = "[memfd]"
                elif first == "Pss:" and name is not None:
                    found[name] = found.get(name, 0) + int(line.split()[1])
    except OSError:
        pass
    return found


def memory_of(root):
    """(total PSS in KiB, total USS in KiB, {kind: PSS KiB}, {(kind, mapping): PSS KiB})
    for the tree under `root`."""
    parts = {}
    mappings = {}
    uss_total = 0
    for index, (pid, name) in enumerate(process_tree(root)):
        kind = "UI" if index == 0 else program_name(pid, name)
        pss, uss = rollup_kib(pid)
        parts[kind] = parts.get(kind, 0) + pss
        uss_total += uss
        for mapping, kib in mapping_pss_kib(pid).items():
            mappings[(kind, mapping)] = mappings.get((kind, mapping), 0) + kib
    return sum(parts.values()), uss_total, parts, mappings


class Reading:
    """How one run's memory was read until it settled."""

    def __init__(self, policy):
        self.settle, self.interval, self.agree_kib, self.max_reads = policy
        self.pss_mib = []  # every reading's PSS, in order
        self.settled = False
        self.seconds = 0.0  # after the load report, of the reading that counts


def settled_memory(root, reading, loaded_at):
    """memory_of(root), read until two readings in a row agree within the tolerance (the
    later one counts) or the bound on readings is reached (the last one counts)."""
    time.sleep(max(0.0, loaded_at + reading.settle - time.time()))
    previous = None
    while True:
        current = memory_of(root)
        reading.seconds = time.time() - loaded_at
        reading.pss_mib.append(current[0] / 1024)
        if previous is not None and abs(current[0] - previous[0]) <= reading.agree_kib:
            reading.settled = True
            return current
        if len(reading.pss_mib) >= reading.max_reads:
            return current
        previous = current
        time.sleep(reading.interval)


def stop_tree(proc):
    """Ends the program and everything it started, and waits until all of it is gone."""
    pids = [pid for pid, _ in process_tree(proc.pid)]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        alive = [pid for pid in pids if os.path.exists("/proc/%d" % pid)
                 and not is_zombie(pid)]
        if not alive:
            return
        time.sleep(0.05)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def is_zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
        return stat[stat.rindex(")") + 2] == "Z"
    except OSError:
        return True


# ---------------------------------------------------------------- one run
def one_run(w, name, argv, policy, log_dir, number):
    from harness import waiting

    start_url = "https://%s/" % w.hosts["app"]
    if os.path.exists(SOCKET):
        os.unlink(SOCKET)  # a copy that was stopped by a signal leaves its socket behind
    mark = w.rec["reports"].mark()
    out = open(os.path.join(log_dir, "%s-%02d.log" % (name, number)), "w")
    started = time.time()
    proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            env=w.env.child_env(), cwd=w.env.home)
    try:
        report = w.wait_report(mark=mark, kind="load", top=True, href=start_url, timeout=90,
                               what="%s's start page" % name)
        startup = report["time"] - started
        reading = Reading(policy)
        total, uss, parts, mappings = settled_memory(proc.pid, reading, report["time"])
    finally:
        stop_tree(proc)
        out.close()
    return startup, total, uss, parts, mappings, reading


# ---------------------------------------------------------------- figures
def spread(values):
    return "%s .. %s" % (min(values), max(values))


def summary(samples):
    times = [round(s[0] * 1000) for s in samples]
    totals = [round(s[1] / 1024, 1) for s in samples]
    uss = [round(s[2] / 1024, 1) for s in samples]
    kinds = sorted({k for s in samples for k in s[3]})
    parts = {k: statistics.median([s[3].get(k, 0) / 1024 for s in samples]) for k in kinds}
    return {"time": statistics.median(times), "time_spread": spread(times),
            "time_stdev": statistics.stdev(times) if len(times) > 1 else 0.0,
            "pss": statistics.median(totals), "pss_spread": spread(totals),
            "uss": statistics.median(uss), "uss_spread": spread(uss), "parts": parts}


def paired(shell_samples, browser_samples):
    """Medians of the differences within each round (Zanvo minus MiniBrowser): the two
    runs of a round see nearly the same machine."""
    pairs = list(zip(shell_samples, browser_samples))
    return {"time": statistics.median((a[0] - b[0]) * 1000 for a, b in pairs),
            "pss": statistics.median((a[1] - b[1]) / 1024 for a, b in pairs),
            "uss": statistics.median((a[2] - b[2]) / 1024 for a, b in pairs)}


def print_table(shell, browser, runs, policy, unsettled, difference):
    rows = [
        ("start-up to load report, median (ms)", "%d" % shell["time"], "%d" % browser["time"]),
        ("  min .. max (ms)", shell["time_spread"], browser["time_spread"]),
        ("  standard deviation (ms)", "%.0f" % shell["time_stdev"], "%.0f" % browser["time_stdev"]),
        ("PSS of the process tree, median (MiB)", "%.1f" % shell["pss"], "%.1f" % browser["pss"]),
        ("  min .. max (MiB)", shell["pss_spread"], browser["pss_spread"]),
        ("USS (private pages), median (MiB)", "%.1f" % shell["uss"], "%.1f" % browser["uss"]),
        ("  min .. max (MiB)", shell["uss_spread"], browser["uss_spread"]),
    ]
    for kind in sorted(set(shell["parts"]) | set(browser["parts"])):
        rows.append(("  %s, median (MiB)" % kind, "%.1f" % shell["parts"].get(kind, 0),
                     "%.1f" % browser["parts"].get(kind, 0)))
    print()
    settle, interval, agree_kib, max_reads = policy
    print("%d runs each; memory read from %.1f s after the load report, every %.1f s until two "
          "readings agree within %.1f MiB of PSS (at most %d readings)"
          % (runs, settle, interval, agree_kib / 1024, max_reads))
    print("runs whose readings never agreed (their last reading counts): Zanvo %d, "
          "MiniBrowser %d" % (unsettled["Zanvo"], unsettled["MiniBrowser"]))
    print("%-40s %16s %16s" % ("", "Zanvo", "MiniBrowser"))
    for label, a, b in rows:
        print("%-40s %16s %16s" % (label, a, b))
    time_ratio = shell["time"] / browser["time"] if browser["time"] else float("nan")
    pss_ratio = shell["pss"] / browser["pss"] if browser["pss"] else float("nan")
    print("Zanvo / MiniBrowser: start-up x%.2f, PSS x%.2f, USS x%.2f"
          % (time_ratio, pss_ratio, shell["uss"] / browser["uss"] if browser["uss"] else 0))
    print("Zanvo - MiniBrowser within a round, median: start-up %+.0f ms, PSS %+.1f MiB, "
          "USS %+.1f MiB" % (difference["time"], difference["pss"], difference["uss"]))
    # Judged on the differences within rounds: the machine's load drifts between rounds.
    print("goal (no slower, no larger; judged on the differences within a round): "
          "start-up %s, PSS %s, USS %s"
          % ("met" if difference["time"] <= 0 else "NOT met",
             "met" if difference["pss"] <= 0 else "NOT met",
             "met" if difference["uss"] <= 0 else "NOT met"))


def short_mapping(kind, mapping):
    base = os.path.basename(mapping) if mapping.startswith("/") else mapping
    return "%s %s" % (kind, base)


def print_mappings(shell_runs, browser_runs, top=30):
    """Where the difference lives: median PSS per (process, mapping) in each program, the
    largest differences first, with the sum of everything below the cut."""
    keys = set()
    for run in shell_runs + browser_runs:
        keys.update(run)
    rows = []
    for key in keys:
        a = statistics.median(run.get(key, 0) for run in shell_runs) / 1024
        b = statistics.median(run.get(key, 0) for run in browser_runs) / 1024
        rows.append((a - b, a, b, short_mapping(*key)))
    rows.sort(key=lambda r: -abs(r[0]))
    print()
    print("PSS per process and mapping, medians (MiB), largest differences first")
    print("%-52s %9s %11s %9s" % ("", "Zanvo", "MiniBrowser", "diff"))
    for diff, a, b, label in rows[:top]:
        print("%-52s %9.2f %11.2f %+9.2f" % (label[:52], a, b, diff))
    rest = rows[top:]
    print("%-52s %9.2f %11.2f %+9.2f" % ("(all others, %d mappings)" % len(rest),
                                        sum(r[1] for r in rest), sum(r[2] for r in rest),
                                        sum(r[0] for r in rest)))


# ---------------------------------------------------------------- the scenario
def check_startup_and_memory(w):
    runs = int(os.environ.get(RUNS_VAR, "10"))
    policy = (float(os.environ.get(SETTLE_VAR, "3.0")),
              float(os.environ.get(INTERVAL_VAR, "1.0")),
              float(os.environ.get(AGREE_VAR, "2.0")) * 1024,
              int(os.environ.get(MAX_READS_VAR, "12")))
    minibrowser = os.environ.get(MINIBROWSER_VAR, MINIBROWSER)
    log_dir = os.path.join(w.artifacts, "startup-bench")
    os.makedirs(log_dir, exist_ok=True)
    programs = {
        "Zanvo": [w.env.binary],
        "MiniBrowser": [minibrowser, "https://%s/" % w.hosts["app"]],
    }
    samples = {"Zanvo": [], "MiniBrowser": []}
    mapping_samples = {"Zanvo": [], "MiniBrowser": []}
    unsettled = {"Zanvo": 0, "MiniBrowser": 0}
    print("load average before: %.2f %.2f %.2f" % os.getloadavg(), flush=True)
    for number in range(runs + 1):  # run 0 is the warm-up
        order = ["Zanvo", "MiniBrowser"] if number % 2 == 0 else ["MiniBrowser", "Zanvo"]
        for name in order:
            startup, total, uss, parts, mappings, reading = one_run(
                w, name, programs[name], policy, log_dir, number)
            label = "warm-up" if number == 0 else "run %d" % number
            print("  %-8s %-12s %5d ms  PSS %6.1f MiB  USS %6.1f MiB  %s" % (
                label, name, startup * 1000, total / 1024, uss / 1024,
                ", ".join("%s %.1f" % (k, v / 1024) for k, v in sorted(parts.items()))),
                flush=True)
            print("           readings at %.1f s: %s%s" % (
                reading.seconds, " ".join("%.1f" % v for v in reading.pss_mib),
                "" if reading.settled else "  UNSETTLED"), flush=True)
            if number > 0:
                unsettled[name] += 0 if reading.settled else 1
                samples[name].append((startup, total, uss, parts))
                mapping_samples[name].append(mappings)
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    print_table(summary(samples["Zanvo"]), summary(samples["MiniBrowser"]), runs, policy,
                unsettled, paired(samples["Zanvo"], samples["MiniBrowser"]))
    print_mappings(mapping_samples["Zanvo"], mapping_samples["MiniBrowser"])


# ---------------------------------------------------------------- entry
def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds between the load report and the first memory reading")
    parser.add_argument("--interval", type=float, default=1.0,
                        help="seconds between memory readings")
    parser.add_argument("--agree", type=float, default=2.0,
                        help="MiB of PSS within which two readings in a row agree")
    parser.add_argument("--max-reads", type=int, default=12,
                        help="readings at most before a run counts its last one")
    parser.add_argument("--minibrowser", default=MINIBROWSER)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    os.environ[RUNS_VAR] = str(args.runs)
    os.environ[SETTLE_VAR] = str(args.settle)
    os.environ[INTERVAL_VAR] = str(args.interval)
    os.environ[AGREE_VAR] = str(args.agree)
    os.environ[MAX_READS_VAR] = str(max(2, args.max_reads))
    os.environ[MINIBROWSER_VAR] = args.minibrowser
    os.execv(sys.executable, [sys.executable, RUN_PY, "--binary", os.path.join(build, "Zanvo"),
                              "--build-dir", build, os.path.abspath(__file__)])


if __name__ == "__main__":
    main()
