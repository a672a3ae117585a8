#!/bin/sh
# dpkg-query on the build root's package database, for the root's dpkg-shlibdeps run on
# this machine (cmake/compat/shlibdeps.sh): the files it asks about are the root's
# libraries as this machine sees them (ROOT/usr/lib/...), which the database knows by
# their paths inside the root; the answers name them as asked again.
# Usage: dpkg-query.sh ROOT DPKG-QUERY-ARGUMENTS...
set -eu
root=$1
shift
database=$root/var/lib/dpkg
if [ "${1:-}" != --search ]; then
  exec /usr/bin/dpkg-query --admindir="$database" "$@"
fi
shift
[ "${1:-}" = -- ] && shift
for file in "$@"; do
  shift
  set -- "$@" "${file#"$root"}"
done
# A library no package holds is no error here: dpkg-shlibdeps reports it.
/usr/bin/dpkg-query --admindir="$database" --search -- "$@" | sed "s|: /|: $root/|" || true
