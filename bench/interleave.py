#!/usr/bin/env python3
"""Times whole processes against each other, interleaved, and prints medians side by side.

    bench/interleave.py [--runs 11] [--warmup 1] [--json out.json] < plan.json

The plan (JSON on standard input):
    {"commands": [{"name": "...", "argv": [...], "setup": "shell command or null",
                   "step": true}, ...],
     "compare": [{"label": "...", "a": "<name>", "b": "<name>",
                  "goal": "a_time_at_most" | "a_speed_at_least", "value": 1.2}, ...]}

Each round runs every command once, the first of the round moving on by one each round, so
no command always follows the same one and a drift of the machine's load touches all alike.
A command's time is its whole process: from just before posix_spawn until its exit (reaped
with wait4, which also gives its peak resident memory; a spawned process's peak starts at
this runner's own, so a smaller one shows as "< runner's"). `setup` runs before each run, not
timed. With `step`, the command prints `time_ms=<ms>` for the step it times inside itself;
those figures are shown beside, labelled, and never mixed into the whole-process ratios
(other `<part>_ms=<ms>` it prints, such as read_ms, are shown beside the step).
Warm-up rounds are not counted. Any run that exits non-zero stops the benchmark.
"""
import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, out_path):
    if command.get("setup"):
        subprocess.run(command["setup"], shell=True, check=True)
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)]
    argv = command["argv"]
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed_ms = (time.perf_counter_ns() - start) / 1e6
    code = os.waitstatus_to_exitcode(status)
    with open(out_path) as out:
        text = out.read()
    if code != 0:
        sys.exit("%s exited with %d: %s" % (command["name"], code, text.strip()))
    step = None
    if command.get("step"):
        step = {key: float(value) for key, value in re.findall(r"(\w+)_ms=([0-9.]+)", text)}
        if "time" not in step:
            sys.exit("%s printed no time_ms: %s" % (command["name"], text.strip()))
    return elapsed_ms, usage.ru_maxrss, step


def spread(values, fmt="%.1f"):
    return (fmt + " .. " + fmt) % (min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--json")
    args = parser.parse_args()
    plan = json.load(sys.stdin)
    commands = plan["commands"]
    samples = {c["name"]: [] for c in commands}

    with tempfile.TemporaryDirectory() as scratch:
        out_path = os.path.join(scratch, "out")
        for round_index in range(args.warmup + args.runs):
            first = round_index % len(commands)
            for command in commands[first:] + commands[:first]:
                sample = run_once(command, out_path)
                if round_index >= args.warmup:
                    samples[command["name"]].append(sample)

    width = max(len(c["name"]) for c in commands) + 2
    print("%d interleaved rounds (+%d warm-up), whole process from spawn to exit"
          % (args.runs, args.warmup))
    print("%-*s %10s %20s %12s %18s" % (width, "", "median ms", "min .. max ms", "peak RSS MiB",
                                        "step only, median"))
    figures = {}
    for command in commands:
        name = command["name"]
        times = [s[0] for s in samples[name]]
        rss = [s[1] / 1024 for s in samples[name]]
        steps = [s[2]["time"] for s in samples[name] if s[2] is not None]
        # Other parts the process timed itself (e.g. read_ms: reading its file), medians.
        parts = {key: statistics.median(s[2][key] for s in samples[name])
                 for key in (samples[name][0][2] or {}) if key != "time"}
        figures[name] = {"median_ms": statistics.median(times), "times_ms": times,
                         "peak_rss_mib": statistics.median(rss),
                         "step_median_ms": statistics.median(steps) if steps else None,
                         "steps_ms": steps, "parts_median_ms": parts}
        # The kernel carries the spawning process's peak over into the child's.
        floor = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        peak = figures[name]["peak_rss_mib"]
        print("%-*s %10.2f %20s %12s %18s%s"
              % (width, name, figures[name]["median_ms"], spread(times, "%.2f"),
                 "%.1f" % peak if peak > floor * 1.05 else "< %.1f" % floor,
                 "%.1f ms" % figures[name]["step_median_ms"] if steps else "-",
                 "".join("  (%s %.1f ms before it)" % (k, v) for k, v in parts.items())))

    for pair in plan.get("compare", []):
        a, b = figures[pair["a"]], figures[pair["b"]]
        # Within each round both ran on nearly the same machine: the median of those ratios
        # is steadier than the ratio of the medians when the load drifts.
        paired = statistics.median(x / y for x, y in zip(a["times_ms"], b["times_ms"]))
        ratio = a["median_ms"] / b["median_ms"]
        line = "%s: %s / %s whole process, ratio of medians %.2fx (within rounds %.2fx)" % (
            pair["label"], pair["a"], pair["b"], ratio, paired)
        goal = pair.get("goal")
        if goal == "a_time_at_most":
            line += ", goal <= %.2fx %s" % (pair["value"], "MET" if ratio <= pair["value"] else
                                            "MISSED")
        elif goal == "a_speed_at_least":
            speed = 1 / ratio
            line += ", speed %.2fx, goal >= %.2fx %s" % (speed, pair["value"], "MET"
                                                         if speed >= pair["value"] else "MISSED")
        print(line)
        if a["step_median_ms"] is not None:
            print("  step only (inside %s, not like for like): %.1f ms, %.2fx of %s's whole "
                  "process" % (pair["a"], a["step_median_ms"], a["step_median_ms"] / b["median_ms"],
                               pair["b"]))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)


if __name__ == "__main__":
    main()
