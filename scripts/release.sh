#!/usr/bin/env bash
# Makes a signed release of the Zanvo shell for this machine's architecture:
#   <out>/Zanvo_<version>_linux-<arch>.tar.gz          the bundle folder "Zanvo/" as one tar.gz
#   <out>/Zanvo_<version>_linux-<arch>.tar.gz.minisig  its signature
#   <out>/zanvo-update.pub                             the public key that verifies it
#   <out>/latest.json                                  the update manifest pointing at <base-url>
#   <out>/Zanvo_<version>_linux-<arch>.debug.tar.gz    the debug info, when the build has any
#
# Usage: scripts/release.sh --key <minisign secret key> --base-url <https address>
#          [--binary build-release/Zanvo] [--version <v>] [--out dist-release] [--notes "text"]
#          [--previous-pubkey <minisign public key>] [--demo]
#
# --binary is the Zanvo executable of a build folder (default build-release/Zanvo); its
# desktop module libzanvo-desktop.so lies beside it, and the build's settings in that folder
# say what the program trusts. The release is made only from an optimised build whose hosts,
# backend key and update key are real ones: a build that trusts the demo update key (its
# secret half is in tests/fixtures), names a reserved .test host, or carries an empty backend
# anonymous key or the local profile's is refused. Its version is the one the program
# reports; --version may only repeat it.
# The signature is checked with the update key built into the program before anything is
# written: installed copies take only what that key verifies. --previous-pubkey signs a
# change of key instead: the build carries a new key, and the release is signed with the
# secret key of the key that installed copies trust today, whose public key file it names.
# --base-url is the https:// folder the archive is published in; latest.json names the
# archive there. The program fetches latest.json from the backend's storage, at
#   https://<backend host>/storage/v1/object/public/desktop-releases/Zanvo/latest.json
# so the usual --base-url is that folder.
# --demo makes a test release of the local test profile, as the tests do: the checks
# above are off (a signature the built-in key does not verify is only warned about), and
# --version may label it with another version than the program's.
#
# The release is made in a staging folder and moved into --out only when all of it has
# succeeded, latest.json last; a failure leaves --out as it was. The archives are
# reproducible: their files carry one time (SOURCE_DATE_EPOCH, else the time of the source
# tree's last commit, else the modification time of its CMakeLists.txt), sorted names,
# numeric owners and fixed modes, and gzip stores no name or time.
# The executable and the module are packed stripped; their debug info, if the build has
# any, goes into the .debug.tar.gz beside the archive. minisign asks for the key's password
# on the terminal when the key has one; without a terminal it reads it from standard input.
set -euo pipefail

version="" key="" base_url="" binary="" out="dist-release" notes="" demo=0 previous_pubkey=""
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0" >&2
  said=1
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="${2:-}"; shift 2 ;;
    --key) key="${2:-}"; shift 2 ;;
    --base-url) base_url="${2:-}"; shift 2 ;;
    --binary) binary="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    --notes) notes="${2:-}"; shift 2 ;;
    --previous-pubkey) previous_pubkey="${2:-}"; shift 2 ;;
    --demo) demo=1; shift ;;
    -h|--help) usage ;;
    *) echo "release: unknown argument: $1" >&2; usage ;;
  esac
done

# Whatever fails, the run ends with a "release: " line; --out is touched only at the end.
staging="" out_made=0 moving=0 said=0 failed_command=""
fail() { echo "release: $*" >&2; said=1; exit 1; }
trap 'failed_command="$BASH_COMMAND"' ERR
finish() {
  local status=$?
  [ -z "$staging" ] || rm -rf "$staging"
  if [ "$moving" -eq 1 ]; then # ended before the move was whole: no half-copied file stays
    rm -f "$out"/.release-partial.*
    if [ "$out_made" -eq 1 ]; then rmdir "$out" 2>/dev/null || true; fi
  fi
  if [ "$status" -ne 0 ] && [ "$said" -eq 0 ]; then
    echo "release: stopped with status $status${failed_command:+ at \`$failed_command\`}; \
the output folder $out is as it was" >&2
  fi
}
trap finish EXIT

[ -n "$key" ] || fail "--key is required"
[ -n "$base_url" ] || fail "--base-url is required"
# The address the updater downloads from: an absolute https:// address naming a host, to
# which the archive's name is appended (so no query or fragment).
base_host="${base_url#https://}"
base_host="${base_host%%/*}"
if [[ "$base_host" =~ ^(.*):[0-9]+$ ]]; then base_host="${BASH_REMATCH[1]}"; fi
if [[ "$base_url" != https://* ]] || [[ "$base_url" =~ [[:space:]?#] ]] ||
  ! [[ "$base_host" =~ ^([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\.?)+$|^\[[0-9A-Fa-f:.]+\]$ ]]; then
  fail "--base-url must be an absolute https:// address of a folder, such as
https://backend.example.com/storage/v1/object/public/desktop-releases/Zanvo/ (got '$base_url')"
fi
# A semantic version, as the updater compares them (no "v" prefix in file names).
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
if [ -n "$version" ] && ! [[ "$version" =~ $semver ]]; then
  fail "--version must be a semantic version, got '$version'"
fi
[ -f "$key" ] || fail "no secret key at $key"
[ -z "$previous_pubkey" ] || [ -f "$previous_pubkey" ] ||
  fail "no public key at $previous_pubkey (--previous-pubkey)"
if [ -e "$out" ] && ! [ -d "$out" ]; then
  fail "--out $out is not a folder"
fi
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
build_type="" source_tree=""
if [ -f "$build/CMakeCache.txt" ]; then
  build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)"
  source_tree="$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)"
fi
[ -n "$source_tree" ] && [ -d "$source_tree" ] || source_tree="$root"
program_version="" pubkey=""
if [ -f "$settings_file" ]; then
  program_version="$(setting kVersion)"
  pubkey="$(setting kUpdatePubkey)"
fi

# The key line of a minisign public-key file (its second line), whatever its comment says.
key_line() { base64 -d 2>/dev/null | sed -n '2p' | tr -d '\r'; }
demo_key_line="$(sed -n '2p' "$root/tests/fixtures/demo-update.pub")"
# The key id of a minisign key or signature line, as minisign prints it: the eight bytes as
# one little-endian number in upper-case hex, without leading zeros.
key_id() {
  python3 -c 'import base64, sys
try:
    id = base64.b64decode(sys.argv[1], validate=True)[2:10]
    print("%X" % int.from_bytes(id, "little") if len(id) == 8 else "none")
except ValueError:
    print("unreadable")' "$1"
}

how_to_build_for_real_hosts() {
  cat >&2 <<'TEXT'
release: build for real hosts with your own update key (README.md, "Make a release"):
  mkdir -p -m 700 ~/.config/zanvo-release
  minisign -G -p ~/.config/zanvo-release/zanvo-update.pub -s ~/.config/zanvo-release/zanvo-update.key
  # the backend project's public "anon" API key, one line, into
  # ~/.config/zanvo-release/backend-anon-key
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANVO_BUILD_TESTS=OFF -DZANVO_BUILD_BENCH=OFF \
    -DZANVO_APP_HOST=app.example.com -DZANVO_CRM_HOST=crm.example.com \
    -DZANVO_AGENCY_HOST=agency.example.com -DZANVO_BACKEND_HOST=backend.example.com \
    -DZANVO_BACKEND_ANON_KEY="$(cat ~/.config/zanvo-release/backend-anon-key)" \
    -DZANVO_UPDATE_PUBKEY="$(base64 -w0 ~/.config/zanvo-release/zanvo-update.pub)" \
    -DZANVO_MAKER_URL=https://example.com/
  cmake --build build-release --target zanvo
  scripts/release.sh --binary build-release/Zanvo --key ~/.config/zanvo-release/zanvo-update.key \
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
  [ -n "$pubkey" ] && grep -qaF -- "$pubkey" "$binary" ||
    fail "$binary does not carry the update key of $settings_file; rebuild it"
  problems=()
  if [ "$(printf '%s' "$pubkey" | key_line)" = "$demo_key_line" ]; then
    problems+=("it trusts the demo update key, whose secret half anyone can read in tests/fixtures")
  fi
  # The backend's anonymous key: the local profile's default names the test backend, and an
  # empty one (a missing key file at configure time) makes every request of the program fail.
  anon_key="$(setting kBackendAnonKey)"
  local_anon_key="$(sed -n '/^set(ZANVO_BACKEND_ANON_KEY/,/CACHE/{s/^ *"\([^"]*\)"$/\1/p}' \
    "$root/cmake/Settings.cmake" | head -n 1)"
  if [ -z "$anon_key" ]; then
    problems+=("its backend anonymous key is empty (ZANVO_BACKEND_ANON_KEY)")
  elif [ "$anon_key" = "$local_anon_key" ]; then
    problems+=("it keeps the local profile's backend anonymous key (ZANVO_BACKEND_ANON_KEY)")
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
    echo "release: refusing to release $binary: it is not a build for real hosts:" >&2
    printf 'release:   %s\n' "${problems[@]}" >&2
    said=1
    how_to_build_for_real_hosts
  fi
  case "$build_type" in
    Release | MinSizeRel | RelWithDebInfo) ;;
    *) fail "refusing to release $binary: its build type is '${build_type:-unknown}', not an
optimised one; configure the build with -DCMAKE_BUILD_TYPE=RelWithDebInfo (or Release)" ;;
  esac
  if [ -z "$version" ]; then
    version="$program_version"
  elif [ "$version" != "$program_version" ]; then
    fail "refusing to label a $program_version program $version: an installed copy would
take every release of $version for an update, for ever. Change the version in the project()
line of CMakeLists.txt and rebuild, or leave --version out"
  fi
  if [ -n "$previous_pubkey" ] &&
    [ "$(sed -n '2p' "$previous_pubkey" | tr -d '\r')" = "$demo_key_line" ]; then
    fail "refusing --previous-pubkey $previous_pubkey: it is the demo update key, which no real
release trusts"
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

name="Zanvo_${version}_linux-${arch}.tar.gz"
debug_name="Zanvo_${version}_linux-${arch}.debug.tar.gz"
staging="$(mktemp -d)"
release="$staging/release" # what goes into --out, once whole
mkdir -p "$release"

# One time for every file of the archives, so that the same build gives the same bytes.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] ||
    fail "SOURCE_DATE_EPOCH must be a number of seconds, got '$SOURCE_DATE_EPOCH'"
  epoch="$SOURCE_DATE_EPOCH"
elif epoch="$(git -C "$source_tree" log -1 --format=%ct 2>/dev/null)" &&
  [[ "$epoch" =~ ^[0-9]+$ ]]; then
  :
else
  epoch="$(stat -c %Y "$source_tree/CMakeLists.txt" 2>/dev/null)" ||
    fail "no time for the archive's files: set SOURCE_DATE_EPOCH ($source_tree is no git checkout
and has no CMakeLists.txt)"
  echo "release: $source_tree is no git checkout: the archive's files carry the time of its" \
    "CMakeLists.txt ($epoch); set SOURCE_DATE_EPOCH to choose another" >&2
fi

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
    (cd "$staging/debug" && objcopy --add-gnu-debuglink="$(basename "$debug")" "$target") ||
      fail "objcopy could not link $target to its debug info"
  fi
}
# A folder of the staging area as a reproducible tar.gz: one time, sorted names, numeric
# owner, fixed modes (folders 0755, files as installed), and no name or time in the gzip header.
pack() { # folder (in the staging area), archive
  find "$staging/$1" -type d -exec chmod 0755 {} +
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    -C "$staging" -cf - "$1" | gzip -9 -n >"$2" || fail "could not pack $1 into $(basename "$2")"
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
pack Zanvo "$release/$name"
if compgen -G "$staging/debug/*.debug" >/dev/null; then
  pack debug "$release/$debug_name"
fi

# Signing. minisign asks for the password on its standard error, which stays on the
# terminal; its last line says why it failed, when it does.
tab=$'\t'
sign_log="$staging/minisign.log"
if ! minisign -S -s "$key" -m "$release/$name" -x "$release/$name.minisig" \
  -t "timestamp:$(date +%s)${tab}file:${name}${tab}version:${version}" 2>&1 >/dev/null |
  tee "$sign_log" >&2; then
  why="$(tr -d '\r' <"$sign_log" | sed -e 's/^Password[^:]*: *//' -e '/^$/d' | tail -n 1)"
  case "$why" in
    get_password*) why="no password to read: no terminal, and nothing on standard input" ;;
    "") why="minisign ended without saying why" ;;
  esac
  fail "could not sign with $key: $why; the output folder $out is as it was"
fi

# The key that must verify the signature: the one built into the program, or, for a change
# of key, the one that installed copies trust today.
signature_id="$(key_id "$(sed -n '2p' "$release/$name.minisig")")"
if [ -n "$previous_pubkey" ]; then
  cp "$previous_pubkey" "$release/zanvo-update.pub"
  trusted_by="the installed copies' key of --previous-pubkey $previous_pubkey"
elif [ -n "$pubkey" ]; then
  printf '%s' "$pubkey" | base64 -d >"$release/zanvo-update.pub" 2>/dev/null ||
    fail "the update key of $settings_file is not base64"
  trusted_by="the update key built into $binary"
else
  rm -f "$release/zanvo-update.pub"
  trusted_by=""
fi
if [ -z "$trusted_by" ]; then
  echo "release: --demo: no build settings say which key the program trusts; the signature" \
    "is not checked" >&2
elif ! minisign -V -q -p "$release/zanvo-update.pub" -m "$release/$name" \
  -x "$release/$name.minisig" >/dev/null 2>&1; then
  trusted_id="$(key_id "$(sed -n '2p' "$release/zanvo-update.pub" | tr -d '\r')")"
  if [ "$demo" -eq 1 ]; then
    echo "release: --demo: signed with key $signature_id, which $trusted_by ($trusted_id)" \
      "does not verify: installed copies will refuse this update" >&2
  else
    fail "refusing the signature: $key signed with key id $signature_id, but $trusted_by has
key id $trusted_id, so every installed copy would refuse this update. Sign with the secret key
of that public key (or, to change keys, see --previous-pubkey); the output folder $out is as
it was"
  fi
fi

python3 - "$release/latest.json" "$version" "$notes" "${base_url%/}/$name" \
  "$release/$name.minisig" "linux-$arch" <<'PY' || fail "could not write latest.json"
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

# Into --out: every file is first copied beside its place under a hidden name, and only when
# all are there renamed into place (each rename whole), latest.json last, so that the folder
# never offers a manifest whose archive or signature is missing.
files=("$name")
[ -f "$release/$debug_name" ] && files+=("$debug_name")
files+=("$name.minisig")
[ -f "$release/zanvo-update.pub" ] && files+=("zanvo-update.pub")
files+=("latest.json")
moving=1
if ! [ -d "$out" ]; then
  mkdir -p -- "$out" 2>/dev/null || fail "cannot make the output folder $out"
  out_made=1
fi
for file in "${files[@]}"; do
  cp -- "$release/$file" "$out/.release-partial.$file" 2>/dev/null ||
    fail "cannot write into the output folder $out; it is as it was"
done
for file in "${files[@]}"; do
  mv -f -- "$out/.release-partial.$file" "$out/$file" ||
    fail "could not move $file into $out: the folder holds part of the new release; run again"
done
moving=0
# A debug archive of an earlier build of this version would not match this one.
[ -f "$release/$debug_name" ] || rm -f -- "$out/$debug_name"
out="$(cd "$out" && pwd)"
echo "$out/$name"
echo "$out/$name.minisig"
echo "$out/latest.json"
if [ -f "$out/$debug_name" ]; then echo "$out/$debug_name"; fi
echo "$out/zanvo-update.pub"
