#!/usr/bin/env bash
# Kill-safety of a 100 MiB update: runs download-verify-install (update_bench install, served
# from 127.0.0.1) and kills it with SIGKILL at evenly spread moments of its run, from the
# download to the swap. After each kill the bundle folder must be the old bundle or the new
# one, complete: never a mix, never missing.
# Usage: bench/update_kill_test.sh [build dir] [number of kills, default 12]
set -euo pipefail
source "$(dirname "$0")/update_common.sh"
kills="${2:-12}"
mkdir -p "$work/tmp" "$work/apps"
export TMPDIR="$work/tmp"  # the installer's staging folders land here, where we can see them

make_bundle() {  # make_bundle <folder> <tag>
  mkdir -p "$1/resources"
  head -c $((60 * 1024 * 1024)) /dev/urandom >"$1/Zanvo"
  for i in $(seq 1 20); do head -c $((2 * 1024 * 1024)) /dev/urandom | base64 >"$1/resources/t$i.txt"; done
  echo "$2" >"$1/resources/version.txt"
  chmod 755 "$1/Zanvo"
  echo '{"identifier":"ai.zanvo.desktop","product":"Zanvo"}' >"$1/bundle.json"
}
make_bundle "$work/old/Zanvo" old
make_bundle "$work/new/Zanvo" new
tar -C "$work/new" -czf "$work/update.tar.gz" Zanvo
minisign -S -s "$key" -m "$work/update.tar.gz" -x "$work/update.tar.gz.minisig" \
  -t "version:0.2.0" </dev/null >/dev/null

start_server

reset_bundle() { rm -rf "$work/apps/Zanvo" "$work/tmp"/*; cp -a "$work/old/Zanvo" "$work/apps/Zanvo"; }
run_install() {
  exec "$bench" install "http://127.0.0.1:$port/update.tar.gz" "$work/update.tar.gz.minisig" "$pub" \
    0.2.0 "$work/apps/Zanvo"
}
state() {
  if [ ! -e "$work/apps/Zanvo" ]; then echo missing
  elif diff -r "$work/apps/Zanvo" "$work/old/Zanvo" >/dev/null 2>&1; then echo old
  elif diff -r "$work/apps/Zanvo" "$work/new/Zanvo" >/dev/null 2>&1; then echo new
  else echo broken; fi
}

reset_bundle
start=$(date +%s%N)
(run_install >/dev/null)
total_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$(state)" = new ] || { echo "an uninterrupted install did not land" >&2; exit 1; }
echo "uninterrupted install: ${total_ms} ms; killing at $kills moments across it"

old=0 new=0 bad=0
for i in $(seq 1 "$kills"); do
  reset_bundle
  delay_ms=$(( total_ms * i / (kills + 1) ))
  run_install >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v ms="$delay_ms" 'BEGIN{printf "%.3f", ms / 1000}')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  s=$(state)
  echo "kill at ${delay_ms} ms: bundle is $s"
  case "$s" in old) old=$((old + 1)) ;; new) new=$((new + 1)) ;; *) bad=$((bad + 1)) ;; esac
done
echo "$kills kills: $old old, $new new, $bad broken or missing"
[ "$bad" -eq 0 ]
