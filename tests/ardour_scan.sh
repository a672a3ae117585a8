#!/bin/sh
# A real host accepts the plug-in: Ardour's VST 2 scanner loads it, queries it and writes
# what it learned to its cache. The scanner's exit status says nothing (it is 0 even for a
# file that is no plug-in), so the verdict comes from the cache file it leaves.
# Usage: ardour_scan.sh PLUGIN.so     (exit 77: the scanner is not installed, test skipped)
set -eu
scanner=/usr/lib/ardour7/ardour-vst-scanner
if [ ! -x "$scanner" ]; then
  echo "Ardour's VST scanner is not installed (.ci/deps.sh ardour installs it)"
  exit 77
fi
plugin=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

XDG_CACHE_HOME="$scratch" LD_LIBRARY_PATH=/usr/lib/ardour7 \
  timeout 120 "$scanner" --force "$plugin" >"$scratch/log" 2>&1 || true

# The cache is named after the SHA-1 of the path the scanner was given.
sha=$(printf '%s' "$plugin" | sha1sum | cut -d' ' -f1)
cache="$scratch/ardour7/vst/$sha-x64.v2i"
if [ ! -f "$cache" ]; then
  echo "FAIL: the scanner recorded nothing for $plugin; its output:"
  cat "$scratch/log"
  exit 1
fi

status=0
expect() { # attribute value
  found=$(sed -n "s/.*<VST2Info[^>]* $1=\"\\([^\"]*\\)\".*/\\1/p" "$cache")
  if [ "$found" = "$2" ]; then
    echo "ok   $1 = \"$2\""
  else
    echo "FAIL $1 = \"$found\", expected \"$2\""
    status=1
  fi
}
expect name Tarvex
expect creator Velmora
expect id 1517449078 # 'Zrov'
expect category Instrument
expect is_instrument 1
expect n_inputs 0
expect n_outputs 2
expect can_process_replace 1
if [ $status -ne 0 ]; then
  echo "Recorded by the scanner:"
  cat "$cache"
fi
exit $status
