#!/usr/bin/env bash
# Builds the shell and starts the demo: the shell on its local profile against stand-ins for
# the three web applications and the backend, in a private network namespace with a test
# certificate authority (so nothing leaves this machine). Needs root for the namespaces.
#
#   bash scripts/run.sh            install packages, build into build/, run the demo
#   SKIP_DEPS=1 bash scripts/run.sh   without the package installation
#
# With a local X display ($DISPLAY) the window opens there; without one the shell runs under
# Xvfb and the demo writes build/demo-screenshot.png and prints its path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: run as root (the demo uses private network namespaces)" >&2
  exit 1
fi
if [ "${SKIP_DEPS:-0}" != "1" ]; then
  bash "$root/scripts/install-deps.sh"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ! ninja -C "$build" Zanvo; then
  echo "run.sh: the shell did not build; starting what exists (the stand-ins) anyway" >&2
fi

exec python3 "$root/tests/e2e/demo.py" --build-dir "$build" --binary "$build/Zanvo" \
  --screenshot "$build/demo-screenshot.png"
