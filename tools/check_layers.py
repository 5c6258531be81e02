#!/usr/bin/env python3
"""Checks that each layer of src/ includes only from itself and the layers below it.

Usage: check_layers.py <source root>     (prints every include that breaks the table)

The table is the architecture: a new edge is a decision, made here, not a side effect of an
#include. Headers are named by their path under src/; the generated build settings header
("zanvo/...") counts as its own layer. A layer's private headers (PRIVATE) are included by it
alone.
"""
import os
import re
import sys

# Folders (under src/) and the layer each one is; the longest prefix wins.
LAYERS = {
    "base/": "base",
    "zanvo/": "settings",
    "config/": "config",
    "platform/": "api",  # only the headers the program includes lie directly in platform/
    "platform/backend/": "backend",  # what backends implement and call, and no more of the core
    "platform/core/": "core",
    "platform/facilities/": "facilities",
    "platform/updater/": "updater",
    "platform/net/": "net",
    "platform/glib/": "glib",  # GLib's owning pointers, for net and gtk
    "platform/webview/": "webview",
    "platform/gtk/": "gtk",
    "platform/module/": "module",
    "firstparty/": "firstparty",
    "signin/": "signin",
    "update/": "update",
    "shell/": "shell",
    "main.cpp": "main",
}

# What each layer may include besides itself: the layers below it, and no others.
ALLOWED = {
    "base": set(),
    "settings": set(),
    "config": {"base", "settings"},
    "api": {"base", "config"},
    "backend": {"base", "config", "api"},
    "core": {"base", "config", "api", "backend"},
    "facilities": {"base", "config", "api", "backend", "core"},
    "updater": {"base", "config", "api", "core"},
    "glib": set(),
    "net": {"base", "config", "api", "core", "glib"},
    "webview": {"base", "config", "api"},
    "gtk": {"base", "config", "api", "backend", "glib", "webview"},
    "module": {"base", "config", "api", "backend", "core", "updater", "net", "gtk"},
    "firstparty": {"base", "config", "settings", "api"},
    "signin": {"base", "config", "settings", "api", "firstparty"},
    "update": {"base", "config", "api", "firstparty"},
    "shell": {"base", "config", "settings", "api", "firstparty", "signin", "update"},
    "main": {"shell", "module"},
}

# Headers that only their own layer may include. The core and its door behind the API's
# handles stay inside the core: a backend includes only the interfaces of platform/backend/
# (the table above holds it to that), and a facility those and the core's small headers it
# names (weak_app.h, page_scripts.h, process_info.h), so their includes show all they can
# touch of it.
PRIVATE = {
    "platform/core/core.h": "core",
    "platform/core/access.h": "core",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    best = None
    for prefix, layer in LAYERS.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, layer)
    return best[1] if best else None


def check(src):
    faults = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            layer = layer_of(path)
            if layer is None:
                faults.append(f"{path}: lies in no layer")
                continue
            with open(os.path.join(src, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    used = layer_of(target)
                    if used is None:
                        faults.append(f"{path}:{number}: includes {target}, which lies in no layer")
                    elif used != layer and used not in ALLOWED[layer]:
                        faults.append(f"{path}:{number}: {layer} includes {target} ({used})")
                    elif target in PRIVATE and layer != PRIVATE[target]:
                        faults.append(f"{path}:{number}: {layer} includes {target}, which only "
                                      f"{PRIVATE[target]} may include")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
