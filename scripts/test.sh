#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, then the end-to-end scenarios of the
# real binary under Xvfb (these need root, for their own namespaces). Both suites run even
# when the first fails; the script fails at the end, naming each suite that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANVO_WERROR=ON
cmake --build build

failed=()
ctest --test-dir build --output-on-failure -j"$(nproc)" -L unit || failed+=("unit tests")
ctest --test-dir build --output-on-failure -L e2e || failed+=("end-to-end scenarios")
if ((${#failed[@]})); then
  for suite in "${failed[@]}"; do echo "test.sh: the $suite failed (see above)" >&2; done
  exit 1
fi
echo "test.sh: all tests passed"
