#!/bin/sh
# Checks that shipped binaries are linked as Debian links the binaries of its packages:
# every symbol bound when they load (BIND_NOW) and their relocations then read-only
# (GNU_RELRO); and that a program calls the C library's checked functions (the _chk
# forms that _FORTIFY_SOURCE puts where the compiler knows a buffer's size).
# Usage: check_hardening.sh READELF [--fortified] BINARY... (--fortified applies to the
# binaries after it)
set -eu
readelf=$1
shift
fortified=no
status=0
for binary in "$@"; do
  if [ "$binary" = --fortified ]; then fortified=yes; continue; fi
  flags=$("$readelf" -d "$binary")
  if ! echo "$flags" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW'; then
    echo "FAIL: $binary is not bound at load time (no BIND_NOW)"; status=1
  fi
  if ! "$readelf" -lW "$binary" | grep -q GNU_RELRO; then
    echo "FAIL: $binary has no read-only relocations (no GNU_RELRO)"; status=1
  fi
  if [ $fortified = yes ] && ! "$readelf" --dyn-syms -W "$binary" | grep -q '__[a-z_]*_chk'; then
    echo "FAIL: $binary calls none of the C library's checked functions (_FORTIFY_SOURCE)"
    status=1
  fi
  [ $status -eq 0 ] && echo "ok   $binary"
done
exit $status
