#!/bin/sh
# Makes the library links of a build root relative (run as root, by .ci/compat-root.sh).
# The root is also the sysroot of the shipped builds' links, made on this machine by the
# root's own linker: a link such as usr/lib64/ld-linux-x86-64.so.2 ->
# /lib/x86_64-linux-gnu/ld-2.31.so would lead a program outside the root to this
# machine's files instead. Each link is replaced by one to the same file, written
# relative to its folder, in one rename (a build reading the root meanwhile sees one or
# the other); inside the root both mean the same.
# Usage: compat-root-links.sh ROOT
set -eu
root=$1
find "$root/usr" -xdev \( -path "$root/usr/lib*" -o -path "$root/usr/*-linux-gnu*" \) \
  -type l -lname '/*' | while IFS= read -r link; do
  inside=${link#"$root"}
  relative=$(realpath -s -m --relative-to="$(dirname "$inside")" "$(readlink "$link")")
  ln -s "$relative" "$link.tarvex-relative"
  mv -T "$link.tarvex-relative" "$link"
done
