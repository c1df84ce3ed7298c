#!/usr/bin/env bash
# The build folders of the scripts: one folder configured first by run-server.sh (programs
# only) and then by run-tests.sh (optimised stage) has the tests and benchmarks on, and a ctest
# there finds them; a ctest in a folder without tests fails instead of passing having run
# nothing. Only configures (no build): the test programs show as not built, which is enough to
# count them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/scripts/build-config.sh"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$DIR/CMakeCache.txt"; }

zr_configure "$DIR" server >"$DIR/configure-server.log" 2>&1 || { cat "$DIR/configure-server.log"; fail "server configure"; }
[ "$(cached ZR_BUILD_TESTS)" = OFF ] || fail "the run command's folder builds the tests"
# No tests there: ctest must say so by failing.
if zr_ctest "$DIR" >"$DIR/ctest-none.log" 2>&1; then
  cat "$DIR/ctest-none.log"; fail "ctest without tests passed"
fi

zr_configure "$DIR" release >"$DIR/configure-release.log" 2>&1 || { cat "$DIR/configure-release.log"; fail "release configure"; }
[ "$(cached ZR_BUILD_TESTS)" = ON ] || fail "ZR_BUILD_TESTS stayed $(cached ZR_BUILD_TESTS) after the optimised stage's configure"
[ "$(cached ZR_BUILD_BENCH)" = ON ] || fail "ZR_BUILD_BENCH stayed $(cached ZR_BUILD_BENCH) after the optimised stage's configure"
zr_ctest "$DIR" -N >"$DIR/ctest.log" 2>&1 || { cat "$DIR/ctest.log"; fail "ctest found no tests"; }
Programs=$(find "$ROOT/tests" -name '*_test.cpp' | wc -l)
Listed=$(sed -n 's/^Total Tests: //p' "$DIR/ctest.log")
[ "${Listed:-0}" -ge "$Programs" ] || fail "ctest lists ${Listed:-0} tests, fewer than the $Programs test programs"
echo "ok: $Listed tests listed after the run command's configure and the test command's"
