#!/usr/bin/env python3
"""The boundary between the executable and the desktop module, from the list people decide.

imports.list names what the module may use from the executable, as a person decides it: one
class, function or variable of ours a line (`zanvo::base::Url` allows the class and all its
members; `zanvo::base::diag` the function and its overloads). The compiler's spelling of
those names (argument types, ABI tags, the JSON library's inline namespace) never goes in
it, so a new compiler or library version needs no edit.

    check_module_boundary.py generate <module.so> <imports.list> <out.dynamic-list>
        Run by the build after the module is linked: reads what the module takes (its
        undefined dynamic symbols of ours), fails naming each one imports.list does not
        allow, and writes the executable's exact --dynamic-list (mangled names).
    check_module_boundary.py check <module.so> <executable> <imports.list>
        Run by the tests on the two linked binaries; prints every fault:
        - the module takes, of ours, only what imports.list allows, and the executable
          exports each of those;
        - the executable exports nothing else of ours; of other names, only those its
          shared libraries also define (the linker exports those so that the process keeps
          one definition, such as the C++ runtime's template instances);
        - the module exports nothing but its entry point;
        - no function of ours is defined in both binaries;
        - the executable carries no copy of a library that the process also loads shared (a
          second C++ runtime beside the system's, which the module and the web engine use):
          none of the functions that the two binaries' shared libraries export is defined in
          it;
        - every entry of imports.list is used (a stale entry would allow a name unseen).
    check_module_boundary.py match <imports.list> <symbols.txt>
        The rule alone on a list of demangled names (one a line, as `nm -C` prints them):
        prints each name of ours that imports.list does not allow; exit status 1 if any.
"""
import os
import re
import subprocess
import sys

PROJECT = "zanvo::"
ENTRY = "zanvo_desktop_module"
NM_LINE = re.compile(r"^\s*[0-9a-fA-F]*\s+([A-Za-z?])\s(.+)$")
LDD_LINE = re.compile(r"=>\s+(/\S+)\s+\(")
# What the compiler adds before a name for the data it makes of a class or function.
SPECIAL = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
           "construction vtable for ", "guard variable for ", "non-virtual thunk to ",
           "virtual thunk to ", "covariant return thunk to ", "reference temporary for ",
           "TLS init function for ", "TLS wrapper function for ")
OPENS = {"(": ")", "<": ">", "[": "]"}
# Every executable and library has its own of these.
ELF_SECTIONS = {"_init", "_fini"}


# ---------------------------------------------------------------- the rule
def read_allowed(path):
    """The names of imports.list: one a line; `#` starts a comment."""
    allowed = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            name = line.split("#", 1)[0].strip()
            if not name:
                continue
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)+", name):
                sys.exit(f"{path}:{number}: not a qualified name: {name}")
            allowed.append(name)
    return allowed


def skip_group(text, i):
    """The index after the bracketed group that opens at text[i]."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c in OPENS:
            depth += 1
        elif c in OPENS.values():
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def qualified_name(demangled):
    """The name a person knows a symbol by: `zanvo::base::LineLimiter::line` for
    `zanvo::base::LineLimiter::line[abi:cxx11](std::basic_string_view<...>, ...)`, the class
    for its type information or virtual table; no template arguments, ABI tags, parameters or
    return type."""
    text = demangled
    for prefix in SPECIAL:
        if text.startswith(prefix):
            text = text[len(prefix):]
            break
    out = []
    i = 0
    while i < len(text):
        if text.startswith("operator", i) and (i == 0 or not (text[i - 1].isalnum() or
                                                             text[i - 1] == "_")):
            # The operator's own symbol is part of the name: operator<, operator(), ...
            match = re.match(r"operator\s*(\(\)|\[\]|[^\w\s(]+|\w[\w\s]*?(?=\())", text[i:])
            if match:
                out.append(text[i:i + match.end()])
                i += match.end()
                continue
        c = text[i]
        if c == "(":
            break  # the parameters
        if c in "<[":
            i = skip_group(text, i)  # template arguments, ABI tags
            continue
        out.append(c)
        i += 1
    name = "".join(out).strip()
    # A function template's demangled name starts with its return type.
    return name.rsplit(" ", 1)[-1] if " " in name and "operator" not in name else name


def ours(demangled):
    return qualified_name(demangled).startswith(PROJECT) and "(anonymous namespace)" not in demangled


def allows(allowed, demangled):
    """The entry of imports.list that allows the symbol, or None."""
    name = qualified_name(demangled)
    for entry in allowed:
        if name == entry or name.startswith(entry + "::"):
            return entry
    return None


def disallowed(allowed, taken):
    return sorted(n for n in taken if ours(n) and allows(allowed, n) is None)


# ---------------------------------------------------------------- the binaries
def symbols(args, path):
    """(type, mangled name, demangled name) of `nm <args> <path>`."""
    listings = []
    for demangle in ([], ["-C"]):
        done = subprocess.run(["nm", *demangle, *args, path], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"nm {' '.join(args)} {path} failed: {done.stderr.strip()}")
        listings.append([m.groups() for m in map(NM_LINE.match, done.stdout.splitlines()) if m])
    mangled, demangled = listings
    if len(mangled) != len(demangled):
        sys.exit(f"nm lists {path} differently with and without demangling")
    # A shared library's names carry their version ("...@@GLIBCXX_3.4.21"); the linker
    # matches the name without it.
    return [(kind, raw.split("@", 1)[0], readable.split("@", 1)[0])
            for (kind, raw), (_, readable) in zip(mangled, demangled)]


def taken_by(module):
    """{mangled: demangled} of the names of ours the module takes from outside itself."""
    return {raw: name for _, raw, name in symbols(["-D", "--undefined-only"], module)
            if ours(name)}


def strong_functions(path):
    """This project's functions with a strong (non-weak, non-inline) definition in the file;
    the compiler's local copies of inline functions ("[clone .isra.0]") are no definitions."""
    return {name for kind, _, name in symbols(["--defined-only"], path)
            if kind in "Tt" and ours(name) and "[clone " not in name}


def dynamic_names(libraries):
    """The mangled names the libraries export, without their versions."""
    names = set()
    for library in libraries:
        done = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                              text=True)
        if done.returncode != 0:
            sys.exit(f"nm -D {library} failed: {done.stderr.strip()}")
        names.update(m.group(2).split("@", 1)[0]
                     for m in map(NM_LINE.match, done.stdout.splitlines()) if m)
    return names


def shared_libraries(executable):
    done = subprocess.run(["ldd", executable], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"ldd {executable} failed: {done.stderr.strip()}")
    return [m.group(1) for m in map(LDD_LINE.search, done.stdout.splitlines()) if m]


def generate(module, listing, out):
    allowed = read_allowed(listing)
    taken = taken_by(module)
    faults = [f"the module takes {n} from the executable, which {os.path.basename(listing)} "
              "does not allow" for n in disallowed(allowed, taken.values())]
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    text = ("/* Generated from the linked desktop module and "
            f"{os.path.basename(listing)}; do not edit. */\n{{\n")
    # ld refuses an empty list; the module's entry point, which the executable does not
    # define, then stands in and exports nothing.
    text += "".join(f"  {raw};\n" for raw in sorted(taken) or [ENTRY])
    text += "};\n"
    # Rewritten only when it changes, so the executable is relinked only then.
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


def check(module, executable, listing):
    faults = []
    name = os.path.basename(listing)
    allowed = read_allowed(listing)
    taken = taken_by(module)

    for n in disallowed(allowed, taken.values()):
        faults.append(f"the module takes {n} from the executable, which {name} does not allow")
    for entry in allowed:
        if not any(allows([entry], n) for n in taken.values()):
            faults.append(f"{name} allows {entry}, which the module does not take")

    exported = {raw: n for _, raw, n in symbols(["-D", "--defined-only"], executable)}
    for raw in sorted(set(taken) - set(exported)):
        faults.append(f"the module takes {taken[raw]}, which the executable does not export")
    executable_libraries = shared_libraries(executable)
    runtime = dynamic_names(executable_libraries)
    for raw, n in sorted(exported.items(), key=lambda item: item[1]):
        if raw in taken:
            continue
        if ours(n):
            faults.append(f"the executable exports {n}, which the module does not take")
        elif raw not in runtime:
            # Only the linker's exports for a shared library's sake are expected: anything
            # else of a static library would take the place of the system's copy.
            faults.append(f"the executable exports {n}, which none of its shared libraries "
                          "defines")

    for kind, raw, n in symbols(["-D", "--defined-only"], module):
        if raw != ENTRY:
            faults.append(f"the module exports {n}; it exports only {ENTRY}")

    # A function the process's shared libraries export, defined (not as a weak template
    # instance) in the executable: a second copy of that library, with state of its own.
    loaded = dynamic_names(set(executable_libraries) | set(shared_libraries(module)))
    copied = sorted(n for kind, raw, n in symbols(["--defined-only"], executable)
                    if kind == "T" and raw in loaded and raw not in ELF_SECTIONS)
    if copied:
        faults.append(f"the executable carries its own copy of {len(copied)} functions that "
                      f"the process also loads shared, such as {copied[0]}")

    in_module = strong_functions(module)
    in_executable = strong_functions(executable)
    if not in_module or not in_executable:
        faults.append("cannot check that each function is defined once: a binary has no symbols")
    for n in sorted(in_module & in_executable):
        faults.append(f"{n} is defined in both the executable and the module")
    return faults


def match(listing, names_file):
    with open(names_file, encoding="utf-8") as f:
        names = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    name = os.path.basename(listing)
    return [f"the module takes {n} from the executable, which {name} does not allow"
            for n in disallowed(read_allowed(listing), names)]


def main(argv):
    usage = "usage: check_module_boundary.py generate|check|match ... (see its header)"
    commands = {"generate": 4, "check": 4, "match": 3}
    if len(argv) < 2 or commands.get(argv[1]) != len(argv) - 1:
        print(usage, file=sys.stderr)
        return 2
    if argv[1] == "generate":
        return generate(*argv[2:])
    faults = check(*argv[2:]) if argv[1] == "check" else match(*argv[2:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
