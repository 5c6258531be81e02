# Shared by the update benchmarks (sourced): the paths, a work folder removed on exit, and a
# local HTTP server for the download.
# Expects: $1 = build dir (default: build). Sets: root, build, bench, key, pub, work.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
bench="$build/bench/update_bench"
key="$root/tests/fixtures/demo-update.key"
pub="$root/tests/fixtures/demo-update.pub"
[ -x "$bench" ] || { echo "build update_bench first: ninja -C $build update_bench" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Serves $work on 127.0.0.1 and waits until it accepts; sets port and server.
start_server() {
  port=$((20000 + RANDOM % 20000))
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 100); do
    python3 - "$port" <<'PY' 2>/dev/null && return 0
import socket, sys
socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.2).close()
PY
    sleep 0.1
  done
  echo "the local HTTP server did not start" >&2
  exit 1
}
