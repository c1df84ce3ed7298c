#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (see docs/fuzzing.md) for a bounded time, several at once,
# each from the seed corpus the target writes itself. A crash, a leak, a time-out or a sanitizer
# report fails the run; the log then shows the target's report and every input that failed, in
# base64.
#
#   bash scripts/run-fuzz.sh [BUILD_DIR]      default build/fuzz
#   FUZZ_SECONDS=20   time per target
#   FUZZ_JOBS=N       targets at once (default: the number of processors, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-$ROOT/build/fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-20}
JOBS=${FUZZ_JOBS:-$(nproc)}
if [ "$JOBS" -gt 8 ]; then JOBS=8; fi
WORK=$BUILD/fuzz-run
# A smaller quarantine for freed memory than the sanitizer's 256 MB keeps several targets at
# once within a few GB; use-after-free is still found for everything freed shortly before.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=64"

mapfile -t TARGETS < <(find "$BUILD/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ "${#TARGETS[@]}" -eq 0 ]; then
  echo "no fuzz targets in $BUILD/fuzz (build them with --target zr_fuzz)" >&2
  exit 1
fi
rm -rf "$WORK"
mkdir -p "$WORK"

run_one() {
  local Target=$1
  local Dir=$WORK/$(basename "$Target")
  mkdir -p "$Dir/seeds" "$Dir/corpus" "$Dir/artifacts"
  local Status=0
  "$Target" --write-seeds "$Dir/seeds" > "$Dir/log" 2>&1 || Status=$?
  if [ "$Status" -eq 0 ]; then
    "$Target" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$Dir/artifacts/" "$Dir/corpus" "$Dir/seeds" >> "$Dir/log" 2>&1 || Status=$?
  fi
  echo "$Status" > "$Dir/status"
}

for Target in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  run_one "$Target" &
done
wait

Failed=0
for Target in "${TARGETS[@]}"; do
  Name=$(basename "$Target")
  Dir=$WORK/$Name
  Status=$(cat "$Dir/status" 2>/dev/null || echo 1)
  Runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$Dir/log" | tail -1)
  Speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$Dir/log" | tail -1)
  Coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$Dir/log" | tail -1 || true)
  Artifacts=$(find "$Dir/artifacts" -type f | sort)
  if [ "$Status" -eq 0 ] && [ -z "$Artifacts" ]; then
    echo "fuzz: $Name passed: ${Runs:-0} inputs, ${Speed:-0}/s, ${Coverage:-no coverage}"
    continue
  fi
  Failed=1
  echo "fuzz: $Name FAILED (exit status $Status): ${Runs:-0} inputs, ${Coverage:-no coverage}"
  echo "----- $Name: end of the log -----"
  tail -n 80 "$Dir/log"
  for Artifact in $Artifacts; do
    echo "----- $Name: $(basename "$Artifact"), $(stat -c %s "$Artifact") bytes, base64 -----"
    base64 -w 0 "$Artifact"
    echo
  done
  echo "----- replay: echo '<base64>' | base64 -d > input && $Target input -----"
done
exit $Failed
