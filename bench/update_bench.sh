#!/usr/bin/env bash
# Measures the updater on a 100 MiB update archive against the reference tools, each side a
# whole process reading the same file, interleaved, medians (bench/interleave.py):
#   verification  update_bench verify    vs  minisign -V        (goal: at least 0.9x its speed)
#   unpacking     update_bench unpack    vs  tar xzf            (goal: at most 1.2x its time)
#   download      update_bench download  vs  curl -o /dev/null, both from a local HTTP server
#                 on 127.0.0.1: what keeping the body in memory costs beyond the transfer
#   download-verify-install peak memory, from the same server
#                                                    (goal: at most archive size + 32 MiB)
# The time of the step alone inside update_bench (after start-up and reading the file) is
# printed beside, labelled; it is not compared with the reference tools' whole processes.
# Usage: bench/update_bench.sh [build dir]   (default: build; needs minisign, curl, python3,
# tar). RUNS=<n> sets the number of counted rounds (default 11).
set -euo pipefail
source "$(dirname "$0")/update_common.sh"
runs="${RUNS:-11}"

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
echo "archive: $((size / 1024 / 1024)) MiB ($size bytes); $(nproc) CPUs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

start_server
url="http://127.0.0.1:$port/Zanvo.tar.gz"
interleave() { python3 "$root/bench/interleave.py" --runs "$runs" --warmup 1; echo; }

interleave <<EOF
{"commands": [
  {"name": "update_bench verify", "step": true,
   "argv": ["$bench", "verify", "$archive", "$archive.minisig", "$pub"]},
  {"name": "minisign -V",
   "argv": ["minisign", "-q", "-V", "-m", "$archive", "-x", "$archive.minisig", "-p", "$pub"]}],
 "compare": [{"label": "verify", "a": "update_bench verify", "b": "minisign -V",
              "goal": "a_speed_at_least", "value": 0.9}]}
EOF

fresh="rm -rf '$work/out' && mkdir '$work/out'"
interleave <<EOF
{"commands": [
  {"name": "update_bench unpack", "step": true, "setup": "$fresh",
   "argv": ["$bench", "unpack", "$archive", "$work/out"]},
  {"name": "tar xzf", "setup": "$fresh", "argv": ["tar", "xzf", "$archive", "-C", "$work/out"]}],
 "compare": [{"label": "unpack", "a": "update_bench unpack", "b": "tar xzf",
              "goal": "a_time_at_most", "value": 1.2}]}
EOF

interleave <<EOF
{"commands": [
  {"name": "update_bench download", "step": true, "argv": ["$bench", "download", "$url"]},
  {"name": "curl -o /dev/null", "argv": ["curl", "-sSf", "-o", "/dev/null", "$url"]}],
 "compare": [{"label": "download", "a": "update_bench download", "b": "curl -o /dev/null"}]}
EOF

mkdir -p "$work/apps/Zanvo" && echo old >"$work/apps/Zanvo/Zanvo" && chmod 755 "$work/apps/Zanvo/Zanvo"
cp "$work/src/Zanvo/bundle.json" "$work/apps/Zanvo/"
install_line=$("$bench" install "$url" "$archive.minisig" "$pub" 0.2.0 "$work/apps/Zanvo")
peak_kib=$(echo "$install_line" | sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p')
ms_install=$(echo "$install_line" | sed -n 's/.*time_ms=\([0-9.]*\).*/\1/p')
diff -r "$work/apps/Zanvo" "$work/src/Zanvo" >/dev/null || { echo "install did not land" >&2; exit 1; }
awk -v peak="$peak_kib" -v size="$size" -v inst="$ms_install" 'BEGIN {
  limit = size / 1024 + 32 * 1024
  printf "install: download-verify-install %.1f ms, peak RSS %.1f MiB (goal <= %.1f MiB) %s\n",
         inst, peak / 1024, limit / 1024, (peak <= limit ? "MET" : "MISSED")
}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
