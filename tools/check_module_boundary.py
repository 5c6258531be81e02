#!/usr/bin/env python3
"""Checks the boundary between the executable and the desktop module against its written list.

Usage: check_module_boundary.py <module.so> <executable> <imports.list>

imports.list names (demangled) what the module takes from the executable; the executable's
link exports exactly that (--dynamic-list). Every fault is printed; the checks:
- the module takes from the executable, of this project's names, exactly what the list names;
- the executable exports nothing of ours that the list does not name, and nothing else at all
  (its C++ runtime and libraries are linked in and must not shadow the system's copies);
- the module exports nothing but its entry point;
- no function of ours is defined in both binaries (each name is defined once: a module that
  bound to a same-named function of the executable would call the wrong one).
"""
import re
import subprocess
import sys

PROJECT = "zanvo::"
ENTRY = "zanvo_desktop_module"
NM_LINE = re.compile(r"^\s*[0-9a-fA-F]*\s+([A-Za-z?])\s(.+)$")
LISTED = re.compile(r'^\s*"(.+)";\s*$')


def symbols(args, path):
    """(type, demangled name) pairs of `nm <args> <path>`."""
    done = subprocess.run(["nm", "-C", *args, path], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"nm {' '.join(args)} {path} failed: {done.stderr.strip()}")
    pairs = []
    for line in done.stdout.splitlines():
        m = NM_LINE.match(line)
        if m:
            pairs.append((m.group(1), m.group(2)))
    return pairs


def ours(name):
    return PROJECT in name and "(anonymous namespace)" not in name


def strong_functions(path):
    """This project's functions with a strong (non-weak, non-inline) definition in the file;
    the compiler's local copies of inline functions ("[clone .isra.0]") are no definitions."""
    return {name for kind, name in symbols(["--defined-only"], path)
            if kind in "Tt" and ours(name) and "[clone " not in name}


def check(module, executable, listing):
    faults = []
    with open(listing, encoding="utf-8") as f:
        listed = [m.group(1) for m in map(LISTED.match, f) if m]
    name = listing.rsplit("/", 1)[-1]

    taken = {n for kind, n in symbols(["-D", "--undefined-only"], module) if ours(n)}
    for n in sorted(set(listed) - taken):
        faults.append(f"{name} lists {n}, which the module does not take")
    for n in sorted(taken - set(listed)):
        faults.append(f"the module takes {n} from the executable, but {name} does not list it")

    exported = {n for kind, n in symbols(["-D", "--defined-only"], executable)}
    for n in sorted(exported - set(listed)):
        if PROJECT in n:
            faults.append(f"the executable exports {n}, which {name} does not list")
        else:
            # The executable's own C++ runtime and libraries are private to it: an export
            # would take the place of the system's copy in the module and the web engine.
            faults.append(f"the executable exports {n}, which is not its own")

    for kind, n in symbols(["-D", "--defined-only"], module):
        if n != ENTRY:
            faults.append(f"the module exports {n}; it exports only {ENTRY}")

    in_module = strong_functions(module)
    in_executable = strong_functions(executable)
    if not in_module or not in_executable:
        faults.append("cannot check that each function is defined once: a binary has no symbols")
    for n in sorted(in_module & in_executable):
        faults.append(f"{n} is defined in both the executable and the module")
    return faults


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    faults = check(*sys.argv[1:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
