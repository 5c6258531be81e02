#!/usr/bin/env bash
# Makes a signed release of the Zanvo shell for this machine's architecture:
#   <out>/Zanvo_<version>_linux-<arch>.tar.gz          the bundle folder "Zanvo/" as one tar.gz
#   <out>/Zanvo_<version>_linux-<arch>.tar.gz.minisig
#   <out>/latest.json                                  the update manifest pointing at <base-url>
#   <out>/Zanvo_<version>_linux-<arch>.debug.tar.gz    the debug info, when the build has any
#
# Usage: scripts/release.sh --key <minisign secret key> --base-url <url>
#          [--binary build-release/Zanvo] [--version <v>] [--out dist-release] [--notes "text"]
#          [--demo]
#
# --binary is the Zanvo executable of a build folder (default build-release/Zanvo); its
# desktop module libzanvo-desktop.so lies beside it, and the build's settings in that folder
# say what the program trusts. The release is made only from an optimised build whose hosts
# and update key are real ones: a build that trusts the demo update key (its secret half is in
# tests/fixtures) or names a reserved .test host is refused. Its version is the one the
# program reports; --version may only repeat it.
# --base-url is the folder the archive is published in; latest.json names the archive there.
# The program fetches latest.json from the backend's storage, at
#   https://<backend host>/storage/v1/object/public/desktop-releases/Zanvo/latest.json
# so the usual --base-url is that folder.
# --demo makes a test release of the local test profile, as the tests do: the checks
# above are off, and --version may label it with another version than the program's.
#
# The executable and the module are packed stripped; their debug info, if the build has
# any, goes into the .debug.tar.gz beside the archive. minisign asks for the key's password
# on the terminal when it has one.
set -euo pipefail

version="" key="" base_url="" binary="" out="dist-release" notes="" demo=0
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="${2:-}"; shift 2 ;;
    --key) key="${2:-}"; shift 2 ;;
    --base-url) base_url="${2:-}"; shift 2 ;;
    --binary) binary="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    --notes) notes="${2:-}"; shift 2 ;;
    --demo) demo=1; shift ;;
    -h|--help) usage ;;
    *) echo "release: unknown argument: $1" >&2; usage ;;
  esac
done

fail() { echo "release: $*" >&2; exit 1; }
[ -n "$key" ] || fail "--key is required"
[ -n "$base_url" ] || fail "--base-url is required"
# A semantic version, as the updater compares them (no "v" prefix in file names).
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
if [ -n "$version" ] && ! [[ "$version" =~ $semver ]]; then
  fail "--version must be a semantic version, got '$version'"
fi
[ -f "$key" ] || fail "no secret key at $key"
binary="${binary:-$root/build-release/Zanvo}"
[ -x "$binary" ] && [ -f "$binary" ] || fail "no executable at $binary (build it, or pass --binary)"
build="$(dirname "$binary")"
module="$build/libzanvo-desktop.so"
[ -f "$module" ] || fail "no desktop module beside the executable at $module"
command -v minisign >/dev/null || fail "minisign is not installed"
command -v objcopy >/dev/null && command -v strip >/dev/null ||
  fail "objcopy and strip (binutils) are not installed"

# What the build says about itself: its generated settings and its build type.
settings_file="$build/generated/zanvo/build_settings.h"
setting() { # the value of one constant of the settings header ("" when absent)
  sed -n "s/^inline constexpr const char\* $1 = \"\(.*\)\";\$/\1/p" "$settings_file" 2>/dev/null |
    head -n 1
}
build_type=""
if [ -f "$build/CMakeCache.txt" ]; then
  build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)"
fi
program_version=""
[ -f "$settings_file" ] && program_version="$(setting kVersion)"

how_to_build_for_real_hosts() {
  cat >&2 <<'TEXT'
release: build for real hosts with your own update key (README.md, "Make a release"):
  minisign -G -p zanvo-update.pub -s zanvo-update.key
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZANVO_BUILD_TESTS=OFF -DZANVO_BUILD_BENCH=OFF \
    -DZANVO_APP_HOST=app.example.com -DZANVO_CRM_HOST=crm.example.com \
    -DZANVO_AGENCY_HOST=agency.example.com -DZANVO_BACKEND_HOST=backend.example.com \
    -DZANVO_BACKEND_ANON_KEY=<the backend's anonymous key> \
    -DZANVO_UPDATE_PUBKEY="$(base64 -w0 zanvo-update.pub)" \
    -DZANVO_MAKER_URL=https://example.com/
  cmake --build build-release --target zanvo
  scripts/release.sh --binary build-release/Zanvo --key zanvo-update.key \
    --base-url https://backend.example.com/storage/v1/object/public/desktop-releases/Zanvo/
A test release of the local test profile, as the tests make, takes --demo.
TEXT
  exit 1
}

if [ "$demo" -eq 0 ]; then
  [ -f "$settings_file" ] && [ -n "$program_version" ] ||
    fail "no build settings at $settings_file, so what $binary trusts is unknown; pass the
Zanvo executable of a build folder"
  # The settings must be those of this executable: it carries its update key.
  pubkey="$(setting kUpdatePubkey)"
  [ -n "$pubkey" ] && grep -qaF -- "$pubkey" "$binary" ||
    fail "$binary does not carry the update key of $settings_file; rebuild it"
  problems=()
  # The key line of a minisign public-key file (its second line), whatever its comment says.
  key_line() { base64 -d 2>/dev/null | sed -n '2p' | tr -d '\r'; }
  demo_key_line="$(sed -n '2p' "$root/tests/fixtures/demo-update.pub")"
  if [ "$(printf '%s' "$pubkey" | key_line)" = "$demo_key_line" ]; then
    problems+=("it trusts the demo update key, whose secret half anyone can read in tests/fixtures")
  fi
  # Every host setting the build names, from the one table of its settings header (a line
  # `    {"AppHost", kAppHost, HostKind::kApplication},` an entry).
  host_names="$(sed -n 's/^    {"\([A-Za-z0-9]*\)", k\1, HostKind::k[A-Za-z]*},$/k\1/p' "$settings_file")"
  [ -n "$host_names" ] || fail "$settings_file has no table of host settings; rebuild $binary"
  for name in $host_names; do
    host="$(setting "$name")"
    host="${host#*://}"
    host="${host%%/*}"
    host="${host%%:*}"
    host="${host%.}"
    host="${host,,}"
    case "$host" in
      *.test | test) problems+=("it names the reserved test host $host (${name#k})") ;;
    esac
  done
  if [ "${#problems[@]}" -gt 0 ]; then
    echo "release: refusing to release $binary: it is a build of the local test profile:" >&2
    printf 'release:   %s\n' "${problems[@]}" >&2
    how_to_build_for_real_hosts
  fi
  case "$build_type" in
    Release | MinSizeRel | RelWithDebInfo) ;;
    *) fail "refusing to release $binary: its build type is '${build_type:-unknown}', not an
optimised one; configure the build with -DCMAKE_BUILD_TYPE=Release" ;;
  esac
  if [ -z "$version" ]; then
    version="$program_version"
  elif [ "$version" != "$program_version" ]; then
    fail "refusing to label a $program_version program $version: an installed copy would
take every release of $version for an update, for ever. Change the version in the project()
line of CMakeLists.txt and rebuild, or leave --version out"
  fi
else
  [ -n "$version" ] || version="$program_version"
  [ -n "$version" ] || fail "--version is required: no build settings beside $binary say
which version it reports"
  echo "release: --demo: a test release, made without the checks of a real one" >&2
  if [ -n "$program_version" ] && [ "$version" != "$program_version" ]; then
    echo "release: --demo: labelled $version, while the program reports $program_version" >&2
  fi
fi
[[ "$version" =~ $semver ]] || fail "the version '$version' is not a semantic version"

case "$(uname -m)" in
  x86_64|amd64) arch=x86_64 ;;
  i?86) arch=x86 ;;
  aarch64|arm64) arch=aarch64 ;;
  arm*) arch=arm ;;
  *) fail "unsupported architecture $(uname -m)" ;;
esac

mkdir -p "$out"
out="$(cd "$out" && pwd)"
name="Zanvo_${version}_linux-${arch}.tar.gz"
debug_name="Zanvo_${version}_linux-${arch}.debug.tar.gz"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

# Strips one file into the bundle; its debug info, when it has any, goes to the debug folder
# and the stripped file names it (a debugger finds it there by that link).
# The section list is read whole first: under pipefail, `grep -q` leaving early would end
# objdump with SIGPIPE and make a file with debug info look like one without.
has_debug_info() {
  local sections
  sections="$(objdump -h "$1" 2>/dev/null)" || return 1
  grep -q ' \.debug_info ' <<<"$sections"
}
mkdir -p "$staging/debug"
strip_into() { # source, target, mode, strip option
  local source="$1" target="$2" mode="$3" option="$4" debug
  debug="$staging/debug/$(basename "$target").debug"
  install -m "$mode" "$source" "$target"
  if has_debug_info "$source"; then
    objcopy --only-keep-debug "$source" "$debug" || fail "objcopy could not read $source"
    chmod 0644 "$debug"
  fi
  strip "$option" --remove-section=.comment "$target" || fail "strip could not strip $source"
  if [ -f "$debug" ]; then
    (cd "$staging/debug" && objcopy --add-gnu-debuglink="$(basename "$debug")" "$target")
  fi
}

# The bundle folder: everything the program needs at run time (the executable and its
# desktop module), the bundle mark naming the product and its identifier, the icons and
# the script that puts the program into the desktop's launcher (and takes it out again).
# The updater replaces only a folder that holds the mark, and installs only an archive whose
# one folder holds it.
mkdir -p "$staging/Zanvo"
strip_into "$binary" "$staging/Zanvo/Zanvo" 0755 --strip-all
strip_into "$module" "$staging/Zanvo/libzanvo-desktop.so" 0644 --strip-unneeded
printf '{"identifier":"ai.zanvo.desktop","product":"Zanvo"}\n' >"$staging/Zanvo/bundle.json"
chmod 0644 "$staging/Zanvo/bundle.json"
install -m 0755 "$root/scripts/install-desktop-entry.sh" "$staging/Zanvo/install-desktop-entry.sh"
mkdir -p "$staging/Zanvo/icons"
install -m 0644 "$root"/icons/app/*.png "$staging/Zanvo/icons/"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$staging" -czf "$out/$name" Zanvo
rm -f "$out/$debug_name"
if compgen -G "$staging/debug/*.debug" >/dev/null; then
  tar --sort=name --owner=0 --group=0 --numeric-owner -C "$staging" -czf "$out/$debug_name" debug
fi

rm -f "$out/$name.minisig"
tab=$'\t'
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" \
  -t "timestamp:$(date +%s)${tab}file:${name}${tab}version:${version}" >/dev/null

python3 - "$out/latest.json" "$version" "$notes" "${base_url%/}/$name" "$out/$name.minisig" \
  "linux-$arch" <<'PY'
import base64, datetime, json, sys
path, version, notes, url, sig_path, platform = sys.argv[1:]
with open(sig_path, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
entry = {"url": url, "signature": signature}
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {platform + "-app": entry, platform: entry},
}
with open(path, "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
echo "$out/$name"
echo "$out/$name.minisig"
echo "$out/latest.json"
if [ -f "$out/$debug_name" ]; then echo "$out/$debug_name"; fi
