#!/usr/bin/env bash
# The format check: every tracked C++ source and header as .clang-format
# lays it out (clang-format --dry-run --Werror), so that an editor that
# formats on save changes only what was changed.
#   cmake/check_format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed (Debian: clang-format)" >&2; exit 2; }
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 -n 50 clang-format --dry-run --Werror 2>"$report"; then
  differ=$(grep -E '^[^ ].*: (error|warning):' "$report" | cut -d: -f1 | sort -u)
  printf '%s\n' "$differ"
  echo "check_format: $(printf '%s\n' "$differ" | wc -l) file(s) differ from .clang-format (clang-format -i FILE)" >&2
  exit 1
fi
echo "check_format: every source keeps to .clang-format"
