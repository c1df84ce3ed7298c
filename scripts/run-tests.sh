#!/usr/bin/env bash
# Installs the dependencies and checks the sources' layout, then builds (warnings are errors)
# and runs every test twice: an optimised build and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the tests labelled "threads" once more with ThreadSanitizer;
# then a one-minute soak and a short fleet with a database outage; last, the fuzz targets are
# built with clang and each runs for a bounded time. Benchmarks are built, not run.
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
# The connection settings of the test database, for the SQL store's tests.
set -a
. "$(bash scripts/services.sh env)"
set +a

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# The layout of the sources first: it takes seconds and says which files to format.
bash scripts/check-format.sh

. scripts/build-config.sh
# The tree builds without warnings, in GCC's builds and in clang's fuzz build: keep it so.
export ZR_WERROR=ON

run_build() {
  local dir=$1 kind=$2
  zr_configure "$dir" "$kind"
  cmake --build "$dir" -j "$JOBS"
  zr_ctest "$dir" -j "$JOBS" --output-on-failure --timeout 600
}

run_build "$ROOT/build/release" release
run_build "$ROOT/build/sanitize" sanitize
# The tests whose code starts threads (label "threads": those that run the server in-process
# beside the test's thread, and those of the job pool, the stores' threads and the platform's
# threads), under the thread sanitizer.
run_build "$ROOT/build/tsan" tsan

# The soak (docs/soak.md): the optimised gamesrv under 16 clients with lost and reordered
# datagrams for a minute. It prints its figures and fails on a vital message lost, doubled or
# out of order, a client that lost its connection, or server memory that grew.
"$ROOT/build/release/soak" --seconds 60

# The fleet (docs/fleet.md): two optimised gamesrv_sql instances of 16 racers against the test
# database for 30 s, the database stopped for 10 s in the middle. It prints the tick timing and
# CPU figures and fails when a finish the racers were told is not a row of the table exactly
# once, or a /top5 disagrees with the table.
"$ROOT/build/release/fleet" --instances 2 --seconds 30 --db-stop

# The fuzz targets: a clang build of their own, every target for FUZZ_SECONDS (20) seconds.
zr_configure "$ROOT/build/fuzz" fuzz
cmake --build "$ROOT/build/fuzz" --target zr_fuzz -j "$JOBS"
bash scripts/run-fuzz.sh "$ROOT/build/fuzz"
