#!/usr/bin/env bash
# Prints how much of one core an idle gamesrv uses: no clients, master-server registration off,
# the default map, for SECONDS seconds (30 unless given).
#
#   bash scripts/idle-cpu.sh [SECONDS]
#
# Uses build/release/gamesrv and build/release/map_build (GAMESRV and MAPBUILD override them);
# build them first, e.g. cmake --build build/release --target gamesrv map_build. The server runs
# in a temporary folder on a port the system picks (sv_port 0), on every address as by default and is stopped afterwards. The CPU time is the
# user and system time of the whole process from /proc/<pid>/stat (clock ticks) and, to the
# nanosecond, the sum over its threads of /proc/<pid>/task/*/schedstat.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DURATION=${1:-30}
GAMESRV=${GAMESRV:-$ROOT/build/release/gamesrv}
MAPBUILD=${MAPBUILD:-$ROOT/build/release/map_build}

for BIN in "$GAMESRV" "$MAPBUILD"; do
  if [ ! -x "$BIN" ]; then
    echo "missing $BIN: build it first (cmake --build build/release --target gamesrv map_build)" >&2
    exit 1
  fi
done

DIR=$(mktemp -d)
PID=
cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
  fi
  rm -rf "$DIR"
}
trap cleanup EXIT

mkdir -p "$DIR/maps"
"$MAPBUILD" "$ROOT/data/maps/vortrun_start.txt" "$DIR/maps/vortrun_start.map" >/dev/null

cd "$DIR"
HOME="$DIR" "$GAMESRV" "sv_map vortrun_start" "sv_register 0" "sv_port 0" >"$DIR/server.log" 2>&1 &
PID=$!

# wait until the main loop runs
for _ in $(seq 1 200); do
  if grep -q "version " "$DIR/server.log" 2>/dev/null; then
    break
  fi
  if ! kill -0 "$PID" 2>/dev/null; then
    echo "gamesrv ended at start:" >&2
    cat "$DIR/server.log" >&2
    exit 1
  fi
  sleep 0.05
done
sleep 1

# utime + stime of the process in clock ticks
ticks() { awk '{ print $14 + $15 }' "/proc/$PID/stat"; }
# nanoseconds on the CPU, summed over the threads
nanos() { cat /proc/"$PID"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
switches() { awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 } END { print v + n }' "/proc/$PID/status"; }
thread_switches() { cat /proc/"$PID"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } /^nonvoluntary_ctxt_switches/ { s += $2 } END { print s }'; }

T0=$(ticks); N0=$(nanos); S0=$(thread_switches); W0=$(date +%s%N)
sleep "$DURATION"
T1=$(ticks); N1=$(nanos); S1=$(thread_switches); W1=$(date +%s%N)

HZ=$(getconf CLK_TCK)
awk -v t="$((T1 - T0))" -v hz="$HZ" -v n="$((N1 - N0))" -v w="$((W1 - W0))" -v s="$((S1 - S0))" 'BEGIN {
  secs = w / 1e9
  printf "idle gamesrv over %.1f s: %.3f%% of one core (schedstat, %.1f ms CPU), %.2f%% (stat, %d clock ticks of 1/%d s), %.0f wake-ups per second\n",
    secs, n / w * 100, n / 1e6, t / hz / secs * 100, t, hz, s / secs
}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
