#!/usr/bin/env bash
# Builds what the release scenario (test_release.py) releases: the shell built with the
# commands of README.md's "Make a release", as they are written there but for what a maker
# supplies: the example hosts become the reserved .example names (which the scenario's world
# maps to its stand-ins), build-release becomes <build folder>, and the maker's home, where
# the README keeps the update key and the backend's anonymous key, is <build folder>/maker-home.
#
#   tests/e2e/release_build.sh <source folder> <build folder>
#
# Leaves <build folder>/Zanvo with its desktop module, and in
# <build folder>/maker-home/.config/zanvo-release the key pair (its password is
# RELEASE_KEY_PASSWORD below, which test_release.py types too) and the backend's key. A second
# run makes a new key and rebuilds only what it changes.
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
mkdir -p "$2"
build="$(cd "$2" && pwd)"
maker_home="$build/maker-home"
maker_files="$maker_home/.config/zanvo-release"
RELEASE_KEY_PASSWORD="release-e2e-password"

readme_block() { # the README's "Make a release" block that holds $1
  python3 "$source_dir/tests/e2e/readme_commands.py" "$source_dir/README.md" "Make a release" "$1"
}
run_as_maker() { # runs a script in the source folder, with the maker's home
  (cd "$source_dir" && HOME="$maker_home" bash -euo pipefail -c "$1")
}

# The key pair: minisign asks for the password twice; without a terminal it reads the
# answers from standard input.
rm -f "$maker_files/zanvo-update.key" "$maker_files/zanvo-update.pub"
printf '%s\n%s\n' "$RELEASE_KEY_PASSWORD" "$RELEASE_KEY_PASSWORD" |
  run_as_maker "$(readme_block "minisign -G")" >/dev/null
# The backend's anonymous key, as the maker copies it from the backend project's settings.
header="eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"
claims="$(printf '{"iss":"zanvo-release-e2e","role":"anon"}' | base64 -w0 | tr '+/' '-_' |
  tr -d '=')"
printf '%s\n' "$header.$claims.c2lnbmVkLWJ5LXRoZS1yZWxlYXNlLWUyZS1iYWNrZW5k" \
  >"$maker_files/backend-anon-key"

script="$(readme_block "cmake -S")"
script="$(sed -E -e 's/\b(app|crm|agency|backend)\.example\.com\b/\1.zanvo.example/g' \
  -e 's#https://example\.com/#https://zanvo.example/#g' \
  -e "s#\bbuild-release\b#$(printf '%q' "$build")#g" <<<"$script")"
run_as_maker "$script"
