#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: an optimised build and a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. Benchmarks are built, not run.
# Last, the fuzz targets are built with clang and each runs for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)

if [ "${SKIP_DEPS:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi

# Services the tests need are started here and stopped on exit.
cleanup() { bash scripts/services.sh stop || true; }
trap cleanup EXIT
bash scripts/services.sh start

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest -j "$JOBS" --output-on-failure --timeout 600)
}

run_build "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release
run_build "$ROOT/build/sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_SANITIZE=ON

# The fuzz targets: a clang build of their own, every target for FUZZ_SECONDS (20) seconds.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZR_FUZZ=ON -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF
cmake --build "$ROOT/build/fuzz" --target zr_fuzz -j "$JOBS"
bash scripts/run-fuzz.sh "$ROOT/build/fuzz"
