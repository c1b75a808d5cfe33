#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says; lists the files.
set -euo pipefail
cd "$1"
format=$(command -v clang-format-16 || true)
if [[ -z "$format" ]]; then
  echo "clang-format-16 is not installed (scripts/install-deps.sh --test installs it)" >&2
  exit 1
fi
bad=$(git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" --dry-run 2>&1 | grep -o '^[^:]*\.\(cpp\|h\)' | sort -u || true)
if [[ -n "$bad" ]]; then
  echo "not formatted (run clang-format-16 -i on them):"
  echo "$bad"
  exit 1
fi
