#!/bin/sh
# Checks the built plug-in the way a host's loader sees it: it must define exactly
# one dynamic symbol, its entry point (VSTPluginMain unless named as the fourth
# argument), and need only the C and maths libraries (and the dynamic loader).
set -eu
lib="$1"; nm="$2"; readelf="$3"; entry="${4:-VSTPluginMain}"

exported=$("$nm" -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
if [ "$exported" != "$entry" ]; then
  echo "FAIL: exported symbols of $lib are:"; echo "$exported"; exit 1
fi

needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for n in $needed; do
  case "$n" in
    libc.so.*|libm.so.*|ld-linux*.so.*) ;;
    *) echo "FAIL: $lib needs $n"; echo "$needed"; exit 1 ;;
  esac
done
echo "$lib exports $entry only and needs: $(echo $needed)"
