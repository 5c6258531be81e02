#!/usr/bin/env bash
# Measures the updater on a 100 MiB update archive against the reference tools:
#   verification          update_bench verify   vs  minisign -V   (goal: at least 0.9x its speed)
#   unpacking             update_bench unpack   vs  tar xzf       (goal: at most 1.2x its time)
#   download-verify-install peak memory, served by a local HTTP server on 127.0.0.1
#                                               (goal: at most archive size + 32 MiB)
# Usage: bench/update_bench.sh [build dir]   (default: build; needs minisign, python3, tar)
set -euo pipefail
source "$(dirname "$0")/update_common.sh"
runs="${RUNS:-5}"

# A bundle whose archive is about 100 MiB: a large executable that does not compress, text
# resources that do (as deflate must work on them), and many small files.
mkdir -p "$work/src/Zanvo/resources"
head -c $((55 * 1024 * 1024)) /dev/urandom >"$work/src/Zanvo/Zanvo"
for i in $(seq 1 30); do
  head -c $((3 * 512 * 1024)) /dev/urandom | base64 >"$work/src/Zanvo/resources/text$i.txt"
done
for i in $(seq 1 500); do echo "small resource $i" >"$work/src/Zanvo/resources/s$i.txt"; done
chmod 755 "$work/src/Zanvo/Zanvo"
echo '{"identifier":"ai.zanvo.desktop","product":"Zanvo"}' >"$work/src/Zanvo/bundle.json"
archive="$work/Zanvo.tar.gz"
tar -C "$work/src" -czf "$archive" Zanvo
minisign -S -s "$key" -m "$archive" -x "$archive.minisig" -t "version:0.2.0" </dev/null >/dev/null
size=$(stat -c %s "$archive")
echo "archive: $((size / 1024 / 1024)) MiB ($size bytes), $runs runs each, best time kept"

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1000000}'; }
best_of() {  # best_of <setup command> <command...>: best wall time in ms over $runs runs
  local setup="$1" best="" start end t
  shift
  for _ in $(seq "$runs"); do
    eval "$setup"
    start=$(now_ms)
    "$@" >/dev/null
    end=$(now_ms)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.1f", b - a}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN{exit !(t < b)}'; then best="$t"; fi
  done
  echo "$best"
}

best_step() {  # best_step <setup command> <update_bench args...>: best time_ms it reports
  local setup="$1" best="" t
  shift
  for _ in $(seq "$runs"); do
    eval "$setup"
    t=$("$bench" "$@" | sed -n 's/.*time_ms=\([0-9.]*\).*/\1/p')
    [ -n "$t" ] || { echo "update_bench $1 failed" >&2; exit 1; }
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN{exit !(t < b)}'; then best="$t"; fi
  done
  echo "$best"
}

# minisign and tar: the whole process, reading the archive in small pieces from the page
# cache. update_bench: the step itself on the archive already in memory, where the download
# leaves it.
ms_minisign=$(best_of ":" minisign -q -V -m "$archive" -x "$archive.minisig" -p "$pub")
ms_verify=$(best_step ":" verify "$archive" "$archive.minisig" "$pub")
fresh='rm -rf "$work/out"; mkdir "$work/out"'
ms_tar=$(best_of "$fresh" tar xzf "$archive" -C "$work/out")
ms_unpack=$(best_step "$fresh" unpack "$archive" "$work/out")

start_server
mkdir -p "$work/apps/Zanvo" && echo old >"$work/apps/Zanvo/Zanvo" && chmod 755 "$work/apps/Zanvo/Zanvo"
cp "$work/src/Zanvo/bundle.json" "$work/apps/Zanvo/"
install_line=$("$bench" install "http://127.0.0.1:$port/Zanvo.tar.gz" "$archive.minisig" "$pub" \
  0.2.0 "$work/apps/Zanvo")
peak_kib=$(echo "$install_line" | sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p')
ms_install=$(echo "$install_line" | sed -n 's/.*time_ms=\([0-9.]*\).*/\1/p')
diff -r "$work/apps/Zanvo" "$work/src/Zanvo" >/dev/null || { echo "install did not land" >&2; exit 1; }

awk -v mv="$ms_minisign" -v ov="$ms_verify" -v tt="$ms_tar" -v ou="$ms_unpack" \
    -v peak="$peak_kib" -v size="$size" -v inst="$ms_install" 'BEGIN {
  speed = mv / ov; ratio = ou / tt; limit = size / 1024 + 32 * 1024
  printf "verify:  minisign -V %8.1f ms   update_bench %8.1f ms   speed %.2fx (goal >= 0.9x) %s\n", mv, ov, speed, (speed >= 0.9 ? "MET" : "MISSED")
  printf "unpack:  tar xzf     %8.1f ms   update_bench %8.1f ms   time  %.2fx (goal <= 1.2x) %s\n", tt, ou, ratio, (ratio <= 1.2 ? "MET" : "MISSED")
  printf "install: download-verify-install %.1f ms, peak RSS %.1f MiB (goal <= %.1f MiB) %s\n", inst, peak / 1024, limit / 1024, (peak <= limit ? "MET" : "MISSED")
}'
