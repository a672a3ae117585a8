#!/bin/sh
# Compiler launcher for a second copy of a source file built with other code-generation
# flags: compiles, then renames every symbol the object defines for the linker (inline
# functions, template instances, members) with PREFIX, except ENTRY. Without this the
# linker keeps one definition of each inline function for both copies, and either copy
# may end up calling the other's code.
#   compile-separate-copy.sh NM OBJCOPY PREFIX ENTRY COMPILER ARGUMENTS...
set -eu
nm=$1 objcopy=$2 prefix=$3 entry=$4
shift 4
"$@"
object=
previous=
for argument in "$@"; do
  [ "$previous" = -o ] && object=$argument
  previous=$argument
done
# Preprocessing or an assembly listing: no object to rename.
case "$object" in
  *.o | *.obj) ;;
  *) exit 0 ;;
esac
symbols="$object.symbols"
"$nm" --defined-only --extern-only --format=posix "$object" >"$symbols"
if ! grep -q "^$entry " "$symbols"; then
  echo "$0: $object does not define $entry" >&2
  rm -f "$symbols" "$object"
  exit 1
fi
awk -v entry="$entry" -v prefix="$prefix" '$1 != entry { print $1, prefix $1 }' \
  "$symbols" >"$symbols.renames"
"$objcopy" --redefine-syms="$symbols.renames" "$object"
rm -f "$symbols" "$symbols.renames"
