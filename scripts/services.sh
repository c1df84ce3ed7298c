#!/usr/bin/env bash
# Starts and stops the services the tests need. Nothing needs one yet.
set -euo pipefail
case "${1:-}" in
  start) ;;
  stop) ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
