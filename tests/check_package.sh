#!/bin/sh
# Makes this build's Debian package and checks it: the architecture field names the
# target, the plug-in inside is an ELF file for that machine, at /usr/lib/vst/tarvex.so,
# the LV2 bundle at /usr/lib/lv2/tarvex.lv2, the package depends on a C library new
# enough for the symbols the plug-ins need, and it carries its copyright file and a
# changelog whose latest entry is this version.
# Usage: check_package.sh CPACK BUILD_DIR READELF TARGET_PROCESSOR
set -eu
cpack=$1 build=$2 readelf=$3 processor=$4

case $processor in
  x86_64) arch=amd64 machine="Advanced Micro Devices X86-64" class=ELF64 ;;
  aarch64) arch=arm64 machine=AArch64 class=ELF64 ;;
  arm*) arch=armhf machine=ARM class=ELF32 ;;
  *) echo "FAIL: no expectations for target $processor"; exit 1 ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! (cd "$build" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not make the package"
  exit 1
fi
set -- "$scratch"/out/*.deb
[ -f "$1" ] || { echo "FAIL: cpack made no .deb"; exit 1; }
deb=$1
status=0
check() { # what found expected
  if [ "$2" = "$3" ]; then echo "ok   $1: $2"; else echo "FAIL $1: \"$2\", expected \"$3\""; status=1; fi
}

check "package file" "$(basename "$deb")" "tarvex_$(dpkg-deb -f "$deb" Version)_$arch.deb"
check "Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
dpkg-deb -x "$deb" "$scratch/root"
so="$scratch/root/usr/lib/vst/tarvex.so"
if [ ! -f "$so" ]; then
  echo "FAIL: no usr/lib/vst/tarvex.so in the package; it holds:"
  dpkg-deb -c "$deb"
  exit 1
fi
header=$("$readelf" -h "$so")
check "ELF machine" "$(echo "$header" | sed -n 's/^ *Machine: *//p')" "$machine"
check "ELF class" "$(echo "$header" | sed -n 's/^ *Class: *//p')" "$class"
check "ELF type" "$(echo "$header" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" "DYN"
if [ "$arch" = armhf ]; then
  echo "$header" | grep -q "hard-float ABI" && echo "ok   hard-float ABI" ||
    { echo "FAIL: not built for the hard-float ABI"; status=1; }
fi

# Depends: libc6 (>= V) with V at least the newest GLIBC_ symbol version the plug-in uses.
depends=$(dpkg-deb -f "$deb" Depends)
needed=$("$readelf" -V "$so" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
declared=$(echo "$depends" | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
if [ -n "$declared" ] && dpkg --compare-versions "$declared" ge "$needed"; then
  echo "ok   Depends: $depends (plug-in needs GLIBC_$needed)"
else
  echo "FAIL Depends: \"$depends\" does not cover GLIBC_$needed"
  status=1
fi

# The changelog's latest entry is this version (a version bump needs an entry).
latest=$(gzip -dc "$scratch/root/usr/share/doc/tarvex/changelog.gz" | sed -n '1s/^tarvex (\([^)]*\)).*/\1/p')
check "latest changelog entry" "$latest" "$(dpkg-deb -f "$deb" Version)"
if [ ! -f "$scratch/root/usr/share/doc/tarvex/copyright" ]; then
  echo "FAIL: no usr/share/doc/tarvex/copyright"
  status=1
fi
# tarvex-jack: the notation its manual points to, and a JACK server recommended.
if [ -f "$scratch/root/usr/bin/tarvex-jack" ]; then
  if [ -f "$scratch/root/usr/share/doc/tarvex/PATTERNS.md" ]; then
    echo "ok   usr/share/doc/tarvex/PATTERNS.md"
  else
    echo "FAIL: no usr/share/doc/tarvex/PATTERNS.md"
    status=1
  fi
  check "Recommends" "$(dpkg-deb -f "$deb" Recommends)" "jackd2 | pipewire-jack"
  # Its web panel's page, where the program looks for it (../share/tarvex/panel).
  for f in index.html panel.css panel.js; do
    if [ -f "$scratch/root/usr/share/tarvex/panel/$f" ]; then echo "ok   usr/share/tarvex/panel/$f"; else
      echo "FAIL: no usr/share/tarvex/panel/$f in the package"; status=1; fi
  done
fi

# The LV2 bundle: its files at /usr/lib/lv2/tarvex.lv2, its binary for the same machine
# and covered by the same C library dependency.
bundle="$scratch/root/usr/lib/lv2/tarvex.lv2"
for f in manifest.ttl tarvex.ttl presets.ttl tarvex.so; do
  if [ -f "$bundle/$f" ]; then echo "ok   usr/lib/lv2/tarvex.lv2/$f"; else
    echo "FAIL: no usr/lib/lv2/tarvex.lv2/$f in the package"; status=1; fi
done
if [ -f "$bundle/tarvex.so" ]; then
  check "LV2 ELF machine" "$("$readelf" -h "$bundle/tarvex.so" | sed -n 's/^ *Machine: *//p')" "$machine"
  needed=$("$readelf" -V "$bundle/tarvex.so" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  if [ -n "$declared" ] && dpkg --compare-versions "$declared" ge "$needed"; then
    echo "ok   Depends covers the LV2 binary (needs GLIBC_$needed)"
  else
    echo "FAIL Depends: \"$depends\" does not cover the LV2 binary's GLIBC_$needed"
    status=1
  fi
fi

if [ -f "$build/tarvex-render" ]; then
  # Installed, the renderer finds its plug-in at ../lib/vst without being told.
  if "$scratch/root/usr/bin/tarvex-render" --list-programs >"$scratch/programs" 2>&1 &&
    grep -q " Init$" "$scratch/programs"; then
    echo "ok   usr/bin/tarvex-render finds usr/lib/vst/tarvex.so"
  else
    echo "FAIL: the packaged renderer does not run with the packaged plug-in:"
    cat "$scratch/programs"
    status=1
  fi
fi
exit $status
