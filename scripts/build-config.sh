#!/usr/bin/env bash
# The configure line of every build folder, in one place, sourced by the scripts that build.
# Each line names every option the folder relies on: CMake keeps an option it was once given in
# the folder's cache, so a folder that another script configured before (run-server.sh turns the
# tests off) would otherwise keep it, and a ctest there would run nothing.
#
#   zr_configure FOLDER KIND     KIND: server (the programs alone), release (optimised, with
#                                tests and benchmarks), sanitize (address and undefined
#                                behaviour), tsan (threads), fuzz (clang, the fuzz targets)
#   zr_ctest FOLDER [ARGS...]    ctest in FOLDER; finding no tests is a failure
#
# ZR_ROOT is the source tree (default: the folder above this script). ZR_WERROR=ON (what
# run-tests.sh sets) makes warnings errors in every kind but server.
ZR_ROOT=${ZR_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
# The sanitizer builds keep line tables only (-g1): enough for the file and line of every frame
# in a report, at a fraction of the full debug information's build and link time.
ZR_SAN_FLAGS="-O2 -g1 -DNDEBUG"

zr_configure() {
  local Dir=$1 Kind=$2
  local Off="-DZR_SANITIZE=OFF -DZR_SANITIZE_THREAD=OFF -DZR_FUZZ=OFF"
  local Werror="-DZR_WERROR=${ZR_WERROR:-OFF}"
  case "$Kind" in
    server)
      # shellcheck disable=SC2086
      cmake -S "$ZR_ROOT" -B "$Dir" -DCMAKE_BUILD_TYPE=Release $Off -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF -DZR_WERROR=OFF ;;
    release)
      # shellcheck disable=SC2086
      cmake -S "$ZR_ROOT" -B "$Dir" -DCMAKE_BUILD_TYPE=Release $Off -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=ON "$Werror" ;;
    sanitize)
      # Benchmarks are built once, in the optimised build.
      cmake -S "$ZR_ROOT" -B "$Dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_SANITIZE=ON -DZR_SANITIZE_THREAD=OFF \
        -DZR_FUZZ=OFF -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=OFF "$Werror" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ZR_SAN_FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$ZR_SAN_FLAGS" ;;
    tsan)
      # Of the tests, only those labelled "threads" (tests/CMakeLists.txt) are built here.
      cmake -S "$ZR_ROOT" -B "$Dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_SANITIZE=OFF -DZR_SANITIZE_THREAD=ON \
        -DZR_FUZZ=OFF -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=OFF "$Werror" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ZR_SAN_FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$ZR_SAN_FLAGS" ;;
    fuzz)
      # CC and CXX take effect only when the folder is new.
      CC=clang CXX=clang++ cmake -S "$ZR_ROOT" -B "$Dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_SANITIZE=OFF \
        -DZR_SANITIZE_THREAD=OFF -DZR_FUZZ=ON -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF "$Werror" ;;
    *)
      echo "zr_configure: unknown build kind '$Kind'" >&2
      return 2 ;;
  esac
}

zr_ctest() {
  local Dir=$1; shift
  (cd "$Dir" && ctest --no-tests=error "$@")
}
