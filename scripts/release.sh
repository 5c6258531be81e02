#!/usr/bin/env bash
# Makes a signed release of the Zanvo shell for this machine's architecture:
#   <out>/Zanvo_<version>_linux-<arch>.tar.gz   the bundle folder "Zanvo/" as one tar.gz
#   <out>/Zanvo_<version>_linux-<arch>.tar.gz.minisig
#   <out>/latest.json                           the update manifest pointing at <base-url>
#
# Usage: scripts/release.sh --version 0.2.0 --key <minisign secret key> --base-url <url>
#                           [--binary build/Zanvo] [--out dist-release] [--notes "text"]
#
# The bundle holds the executable and, beside it, the desktop module libzanvo-desktop.so
# (taken from the executable's folder), which the executable loads from its own folder.
# The key signs what the installed program trusts: the demo key
# (tests/fixtures/demo-update.key, no password) for tests and the demo, the maker's own key
# for a real release. minisign asks for the key's password on the terminal when it has one.
set -euo pipefail

version="" key="" base_url="" binary="" out="dist-release" notes=""
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="${2:-}"; shift 2 ;;
    --key) key="${2:-}"; shift 2 ;;
    --base-url) base_url="${2:-}"; shift 2 ;;
    --binary) binary="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    --notes) notes="${2:-}"; shift 2 ;;
    -h|--help) usage ;;
    *) echo "release: unknown argument: $1" >&2; usage ;;
  esac
done

fail() { echo "release: $*" >&2; exit 1; }
[ -n "$version" ] || fail "--version is required"
[ -n "$key" ] || fail "--key is required"
[ -n "$base_url" ] || fail "--base-url is required"
# A semantic version, as the updater compares them (no "v" prefix in file names).
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
[[ "$version" =~ $semver ]] || fail "--version must be a semantic version, got '$version'"
[ -f "$key" ] || fail "no secret key at $key"
binary="${binary:-$root/build/Zanvo}"
[ -x "$binary" ] || fail "no executable at $binary (build it, or pass --binary)"
module="$(dirname "$binary")/libzanvo-desktop.so"
[ -f "$module" ] || fail "no desktop module beside the executable at $module"
command -v minisign >/dev/null || fail "minisign is not installed"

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
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

# The bundle folder: everything the program needs at run time (the executable and its
# desktop module), and the bundle mark naming the product and its identifier. The updater
# replaces only a folder that holds this mark, and installs only an archive whose one folder
# holds it.
mkdir -p "$staging/Zanvo"
install -m 0755 "$binary" "$staging/Zanvo/Zanvo"
install -m 0644 "$module" "$staging/Zanvo/libzanvo-desktop.so"
printf '{"identifier":"ai.zanvo.desktop","product":"Zanvo"}\n' >"$staging/Zanvo/bundle.json"
chmod 0644 "$staging/Zanvo/bundle.json"
# The product's icons, which install-desktop-entry.sh puts into the user's icon theme.
mkdir -p "$staging/Zanvo/icons"
install -m 0644 "$root"/icons/app/*.png "$staging/Zanvo/icons/"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$staging" -czf "$out/$name" Zanvo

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
