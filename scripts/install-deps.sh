#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the fuzz targets (clang and its
# libFuzzer runtime) and the layout check (clang-format) need, from Debian's packages.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake make g++ zlib1g-dev \
  clang libclang-rt-14-dev clang-format \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libmysqlcppconn-dev \
  mariadb-server mariadb-client
