#!/usr/bin/env python3
"""Runs one end-to-end scenario of the shell in a private world.

    run.py --binary <Zanvo> --build-dir <build> tests/e2e/test_<name>.py

The scenario runs in its own mount, network and PID namespaces (run as root): when it
ends, everything it started ends with it. A scenario file defines functions named
check_<what>(w), run in the order written; `w` is a harness.world.World. The run ends with
the line "N passed, N failed" and exits non-zero when a check failed.
Everything a run leaves (logs, records, screenshots) stays in <build>/e2e-runs/<name>/.
"""
import argparse
import importlib.util
import os
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))


def parse():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--only", help="run only the checks whose name contains this")
    parser.add_argument("scenario")
    return parser.parse_args()


def load_checks(path):
    spec = importlib.util.spec_from_file_location("scenario", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return [(name, fn) for name, fn in vars(module).items()
            if name.startswith("check_") and callable(fn)]


def run_scenario(args):
    from harness.environment import Environment
    from harness.world import World

    name = os.path.splitext(os.path.basename(args.scenario))[0]
    root = os.path.join(os.path.abspath(args.build_dir), "e2e-runs", name)
    if not os.path.isfile(args.binary):
        print("the shell binary %s is not built" % args.binary)
        print("0 passed, 1 failed")
        return 1
    checks = load_checks(args.scenario)
    if args.only:
        checks = [(n, f) for n, f in checks if args.only in n]

    env = Environment(root, args.build_dir, args.binary)
    passed = failed = 0
    try:
        env.start()
        artifacts = os.path.join(root, "artifacts")
        os.makedirs(artifacts, exist_ok=True)
        world = World(env, artifacts)
        for check_name, check in checks:
            started = time.monotonic()
            try:
                check(world)
                passed += 1
                print("PASS %s (%.1fs)" % (check_name, time.monotonic() - started), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s (%.1fs)" % (check_name, time.monotonic() - started), flush=True)
                traceback.print_exc(file=sys.stdout)
                try:
                    world.screenshot("failed-" + check_name)
                except Exception:
                    pass
                for shell in world.shells:
                    tail = shell.stderr_lines()[-15:]
                    if tail:
                        print("--- last lines of %s's standard error:" % shell.name)
                        print("\n".join(tail))
        world.stop_shells()
        world.save_logs()
    except Exception:
        failed += 1
        print("FAIL setting up the scenario", flush=True)
        traceback.print_exc(file=sys.stdout)
    finally:
        env.stop()
    print("logs: %s" % root)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def main():
    args = parse()
    sys.path.insert(0, HERE)
    from harness import namespace
    namespace.enter(__file__, sys.argv[1:])
    namespace.run_as_init(lambda: run_scenario(args))


if __name__ == "__main__":
    main()
