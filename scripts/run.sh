#!/usr/bin/env bash
# Builds the shell and starts the demo: the shell on its local profile against stand-ins for
# the three web applications and the backend, in a private network namespace with a test
# certificate authority (so nothing leaves this machine). Needs root for the namespaces.
#
#   bash scripts/run.sh            install packages, build into build/, run the demo
#   SKIP_DEPS=1 bash scripts/run.sh   without the package installation
#
# The start page holds a short tour of what the shell does. With a local X display ($DISPLAY)
# the window opens there and stays until you close it; without one the shell runs under Xvfb,
# the demo takes the tour itself and writes a screenshot of each step into build/demo/,
# printing their paths. A build that fails stops here with the build's error.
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

# Under `set -e` a failed configure or build ends the script with the build's own error, so
# a stale binary from an earlier build is never started.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if ! cmake --build "$build" --target zanvo; then
  echo "run.sh: the shell did not build (the error is above); nothing started" >&2
  exit 1
fi

exec python3 "$root/tests/e2e/demo.py" --build-dir "$build" --binary "$build/Zanvo" \
  --screenshots "$build/demo"
