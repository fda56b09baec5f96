#!/usr/bin/env bash
# The naming check: clang-tidy's identifier naming (.clang-tidy) over every
# translation unit of a build directory's compile database.
#   cmake/check_naming.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v run-clang-tidy >/dev/null || { echo "check_naming: run-clang-tidy is not installed (Debian: clang-tidy)" >&2; exit 2; }
out=$(run-clang-tidy -p "$build" -j "$(nproc)" -extra-arg=-fexec-charset=UTF-8 -quiet 2>&1 || true)
found=$(printf '%s\n' "$out" | sed 's/\x1b\[[0-9;]*m//g' | grep 'readability-identifier-naming' | sort -u || true)
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  echo "check_naming: $(printf '%s\n' "$found" | wc -l) name(s) break the convention" >&2
  exit 1
fi
echo "check_naming: every name keeps to the convention"
