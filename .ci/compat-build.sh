#!/bin/sh
# Builds the shipped binaries: each target's tree with Debian 11's toolchain, from the
# build root that .ci/compat-root.sh makes when it is missing (presets compat-<target>,
# build trees build/compat-<target>). Extra arguments are more targets to build in each
# tree (the compatibility check asks for its player). TARVEX_WERROR=ON (test.sh sets it)
# makes warnings errors. Only making the root needs root's rights; the build needs none.
# Usage: .ci/compat-build.sh [target ...]
set -eu
cd "$(dirname "$0")/.."
TARVEX_COMPAT_ROOT=$(.ci/compat-root.sh)
export TARVEX_COMPAT_ROOT
jobs=$(nproc 2>/dev/null || echo 2)
for target in x86_64 aarch64 armhf; do
  echo "==== $target, Debian 11 toolchain ===="
  tree=build/compat-$target
  # A tree configured for another root (the package list changed) starts afresh.
  if [ -f "$tree/CMakeCache.txt" ] &&
    ! grep -qx "TARVEX_COMPAT_ROOT:UNINITIALIZED=$TARVEX_COMPAT_ROOT" "$tree/CMakeCache.txt"; then
    rm -rf "$tree"
  fi
  begin=$(date +%s)
  # shellcheck disable=SC2086 # the option when the caller sets it (test.sh does)
  cmake --preset "compat-$target" ${TARVEX_WERROR:+-DTARVEX_WERROR=$TARVEX_WERROR} >/dev/null
  cmake --build --preset "compat-$target" -j "$jobs"
  for extra in "$@"; do
    cmake --build --preset "compat-$target" -j "$jobs" --target "$extra"
  done
  echo "compat-$target: built in $(($(date +%s) - begin)) s"
done
