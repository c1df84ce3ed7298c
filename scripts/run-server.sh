#!/usr/bin/env bash
# Installs the dependencies, builds the server and starts it on the shipped default map.
# Extra arguments are passed to the server as console lines (e.g. "sv_port 8304").
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ "${SKIP_DEPS:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi

. scripts/build-config.sh
zr_configure "$ROOT/build/release" server
cmake --build "$ROOT/build/release" -j "$(nproc)" --target gamesrv map_build

# The default map is made from its text description, never copied from anywhere.
"$ROOT/build/release/map_build" "$ROOT/data/maps/vortrun_start.txt" "$ROOT/data/maps/vortrun_start.map"

exec "$ROOT/build/release/gamesrv" "$@"
