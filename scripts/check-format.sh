#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format says, and lists the
# files that are not (format them with: clang-format -i FILE). With --fix it formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "check-format: clang-format is not installed (run scripts/install-deps.sh)" >&2; exit 2; }
mapfile -t FILES < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${FILES[@]}"
  exit 0
fi
Bad=()
for File in "${FILES[@]}"; do
  clang-format --dry-run -Werror "$File" >/dev/null 2>&1 || Bad+=("$File")
done
if [ "${#Bad[@]}" -gt 0 ]; then
  echo "check-format: ${#Bad[@]} file(s) are not laid out as .clang-format says (clang-format -i FILE):" >&2
  printf '  %s\n' "${Bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#FILES[@]} files laid out as .clang-format says"
