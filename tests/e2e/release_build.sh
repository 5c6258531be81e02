#!/usr/bin/env bash
# Builds what the release scenario (test_release.py) releases: the shell configured as a
# maker configures a real release, in a build folder of its own, with a freshly generated
# update key and example hosts (the reserved .example names, which the scenario's world maps
# to its stand-ins).
#
#   tests/e2e/release_build.sh <source folder> <build folder>
#
# Leaves <build folder>/Zanvo with its desktop module, and the key pair in
# <build folder>/update-key/. A second run makes a new key and rebuilds only what it changes.
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build="$2"
mkdir -p "$build/update-key"
rm -f "$build/update-key/zanvo.key" "$build/update-key/zanvo.pub"
minisign -G -W -p "$build/update-key/zanvo.pub" -s "$build/update-key/zanvo.key" >/dev/null
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANVO_WERROR=OFF \
  -DZANVO_BUILD_TESTS=OFF -DZANVO_BUILD_BENCH=OFF \
  -DZANVO_APP_HOST=app.zanvo.example -DZANVO_CRM_HOST=crm.zanvo.example \
  -DZANVO_AGENCY_HOST=agency.zanvo.example -DZANVO_BACKEND_HOST=backend.zanvo.example \
  -DZANVO_UPDATE_PUBKEY="$(base64 -w0 "$build/update-key/zanvo.pub")" \
  -DZANVO_MAKER_URL=https://zanvo.example/ >/dev/null
cmake --build "$build" --target zanvo
