#!/bin/sh
# The build root's dpkg-shlibdeps, run on this machine rather than inside the root: its
# Perl modules from the root, the root's package database and symbol files, and the
# target's libraries looked up in the root's folders in the order it uses inside (its
# defaults, then its ld.so.conf), so that it finds the same files. The dpkg-query and
# objdump it calls are the wrappers first on PATH (see cmake/toolchain-compat.cmake).
# Usage: shlibdeps.sh ROOT DPKG-SHLIBDEPS-ARGUMENTS...
set -eu
root=$1
shift
folders="/lib /usr/lib"
for conf in "$root"/etc/ld.so.conf.d/*.conf; do
  folders="$folders $(sed -n 's|^[[:space:]]*\(/[^[:space:]]*[^/[:space:]]\)/*[[:space:]]*$|\1|p' "$conf")"
done
options=""
for folder in $folders /lib32 /usr/lib32 /lib64 /usr/lib64; do
  if [ -d "$root$folder" ]; then options="$options -l$root$folder"; fi
done
# shellcheck disable=SC2086 # one option per folder (no folder has a space)
PERL5LIB=$root/usr/share/perl5 exec perl "$root/usr/bin/dpkg-shlibdeps" \
  --admindir="$root/var/lib/dpkg" $options "$@"
