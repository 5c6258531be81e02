#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, then the end-to-end scenarios of the
# real binary under Xvfb (these need root, for their own namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANVO_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)" -L unit
ctest --test-dir build --output-on-failure -L e2e
