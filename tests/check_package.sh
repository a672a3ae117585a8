#!/bin/sh
# Makes this build's Debian packages and checks them. tarvex-plugins: the architecture
# field names the target, the plug-in inside is an ELF file for that machine, at
# /usr/lib/vst/tarvex.so, the LV2 bundle at /usr/lib/lv2/tarvex.lv2, and the package
# depends on nothing but a C library new enough for the symbols both plug-ins need.
# tarvex-render and tarvex-jack (where this build makes the programs): each holds its
# program (tarvex-jack also its systemd user unit and both their manual pages) and
# depends on the plug-ins' package of the same version, and the renderer runs from the
# two packages' files. Every package is compressed with xz and carries its copyright
# file and a changelog whose latest entry is this version.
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
  echo "FAIL: cpack could not make the packages"
  exit 1
fi
status=0
check() { # what found expected
  if [ "$2" = "$3" ]; then echo "ok   $1: $2"; else echo "FAIL $1: \"$2\", expected \"$3\""; status=1; fi
}

# package NAME: the .deb of that package, checked for what every package carries, and
# unpacked into $scratch/root.
package() {
  name=$1
  deb=$(ls "$scratch/out/${name}_"*.deb 2>/dev/null || true)
  if [ ! -f "$deb" ]; then
    echo "FAIL: cpack made no $name package; it made: $(ls "$scratch/out")"
    exit 1
  fi
  version=$(dpkg-deb -f "$deb" Version)
  check "$name package file" "$(basename "$deb")" "${name}_${version}_$arch.deb"
  check "$name Architecture" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
  check "$name data compression" "$(ar t "$deb" | grep '^data\.tar')" "data.tar.xz"
  dpkg-deb -x "$deb" "$scratch/root"
  # The changelog's latest entry is this version (a version bump needs an entry).
  doc=$scratch/root/usr/share/doc/$name
  latest=$(gzip -dc "$doc/changelog.gz" 2>/dev/null | sed -n '1s/^tarvex (\([^)]*\)).*/\1/p')
  check "$name latest changelog entry" "$latest" "$version"
  if grep -q "^License: ISC" "$doc/copyright" 2>/dev/null; then
    echo "ok   $name copyright file: ISC"
  else
    echo "FAIL: no usr/share/doc/$name/copyright naming the ISC licence"
    status=1
  fi
}

package tarvex-plugins
plugins_deb=$deb
so="$scratch/root/usr/lib/vst/tarvex.so"
if [ ! -f "$so" ]; then
  echo "FAIL: no usr/lib/vst/tarvex.so in tarvex-plugins; it holds:"
  dpkg-deb -c "$plugins_deb"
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

# Depends: only libc6 (>= V), with V at least the newest GLIBC_ symbol version either
# plug-in uses (the maths library is part of libc6).
depends=$(dpkg-deb -f "$plugins_deb" Depends)
declared=$(echo "$depends" | sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p')
bundle="$scratch/root/usr/lib/lv2/tarvex.lv2"
for binary in "$so" "$bundle/tarvex.so"; do
  [ -f "$binary" ] || continue
  needed=$("$readelf" -V "$binary" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  if [ -n "$declared" ] && dpkg --compare-versions "$declared" ge "$needed"; then
    echo "ok   Depends: $depends (${binary#"$scratch/root"} needs GLIBC_$needed)"
  else
    echo "FAIL Depends: \"$depends\" is not libc6 alone, covering GLIBC_$needed of ${binary#"$scratch/root"}"
    status=1
  fi
done

# The LV2 bundle: its files at /usr/lib/lv2/tarvex.lv2, its binary for the same machine.
for f in manifest.ttl tarvex.ttl presets.ttl tarvex.so; do
  if [ -f "$bundle/$f" ]; then echo "ok   usr/lib/lv2/tarvex.lv2/$f"; else
    echo "FAIL: no usr/lib/lv2/tarvex.lv2/$f in tarvex-plugins"; status=1; fi
done
if [ -f "$bundle/tarvex.so" ]; then
  check "LV2 ELF machine" "$("$readelf" -h "$bundle/tarvex.so" | sed -n 's/^ *Machine: *//p')" "$machine"
fi
if dpkg-deb -c "$plugins_deb" | grep -Eq 'usr/bin/|systemd'; then
  echo "FAIL: tarvex-plugins holds more than the plug-ins:"
  dpkg-deb -c "$plugins_deb"
  status=1
fi

# needs_plugins DEB: Depends names the plug-ins' package of the same version.
needs_plugins() {
  if dpkg-deb -f "$1" Depends | grep -q "tarvex-plugins (= $version)"; then
    echo "ok   $(basename "$1") depends on tarvex-plugins (= $version)"
  else
    echo "FAIL: $(basename "$1") does not depend on tarvex-plugins (= $version): $(dpkg-deb -f "$1" Depends)"
    status=1
  fi
}

if [ -f "$build/tarvex-render" ]; then
  package tarvex-render
  needs_plugins "$deb"
  for f in usr/bin/tarvex-render usr/share/man/man1/tarvex-render.1.gz; do
    [ -f "$scratch/root/$f" ] && echo "ok   $f" || { echo "FAIL: no $f in tarvex-render"; status=1; }
  done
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
if [ -f "$build/tarvex-jack" ]; then
  package tarvex-jack
  needs_plugins "$deb"
  # Its web panel's page too, where the program looks for it (../share/tarvex/panel).
  for f in usr/bin/tarvex-jack usr/share/man/man1/tarvex-jack.1.gz \
    usr/lib/systemd/user/tarvex-jack.service usr/share/tarvex/panel/index.html \
    usr/share/tarvex/panel/panel.css usr/share/tarvex/panel/panel.js; do
    [ -f "$scratch/root/$f" ] && echo "ok   $f" || { echo "FAIL: no $f in tarvex-jack"; status=1; }
  done
  check "tarvex-jack Recommends" "$(dpkg-deb -f "$deb" Recommends)" "jackd2 | pipewire-jack"
fi
# The notation both programs' manual pages point to, in the package both depend on.
if [ -f "$build/tarvex-render" ] || [ -f "$build/tarvex-jack" ]; then
  if dpkg-deb -c "$plugins_deb" | grep -q '\./usr/share/doc/tarvex/PATTERNS.md$'; then
    echo "ok   usr/share/doc/tarvex/PATTERNS.md in tarvex-plugins"
  else
    echo "FAIL: no usr/share/doc/tarvex/PATTERNS.md in tarvex-plugins"
    status=1
  fi
fi
exit $status
