#!/bin/sh
# The formatting check: every C and C++ file git tracks (so a new folder is covered the
# day it is added) formatted as .clang-format says, by clang-format 14 (another version
# formats some constructs differently). Names each file that differs and says how to fix
# it; exits non-zero when one does.
# Usage: .ci/check-format.sh
set -eu
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format-14 is not installed (.ci/deps.sh clang-format-14 installs it)" >&2
  exit 2
fi
list=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$list" "$errors"' EXIT
git ls-files -z -- '*.c' '*.h' '*.cc' '*.cpp' '*.cxx' '*.hh' '*.hpp' '*.hxx' >"$list"
total=$(tr -cd '\0' <"$list" | wc -c)
jobs=$(nproc 2>/dev/null || echo 2)
# clang-format goes on through its files after a difference and names each on the lines
# it reports ("FILE:LINE:COLUMN: error: ..."); batches of files, several at once.
status=0
xargs -0 -n 60 -P "$jobs" "$format" --dry-run -Werror <"$list" >/dev/null 2>"$errors" || status=$?
bad=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*-Wclang-format-violations.*/\1/p' "$errors" | sort -u)
if [ -n "$bad" ]; then
  echo "check-format: $(echo "$bad" | wc -l) of $total files are not formatted:"
  echo "$bad" | sed 's/^/  /'
  echo "Format them with: clang-format-14 -i FILE..."
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # Failed for another reason (a file it cannot read, a bad .clang-format).
  cat "$errors"
  echo "check-format: clang-format failed"
  exit 2
fi
echo "check-format: $total files formatted"
