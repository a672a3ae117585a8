#!/bin/sh
# The main job: builds tarvex.so and the LV2 bundle tarvex.lv2/ for x86_64, AArch64 and
# 32-bit ARM into dist/<target>/, a Debian package for each into dist/, and the command-line
# renderer, which then plays the built-in demo into dist/tarvex-demo.wav.
set -eu
cd "$(dirname "$0")"
.ci/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p dist
for target in x86_64 aarch64 armhf; do
  echo "==== $target ===="
  cmake --preset "$target" -DTARVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$target" -j "$jobs"
  mkdir -p "dist/$target"
  cp "build/$target/tarvex.so" "dist/$target/tarvex.so"
  rm -rf "dist/$target/tarvex.lv2"
  cp -R "build/$target/tarvex.lv2" "dist/$target/tarvex.lv2"
  packages=$(mktemp -d)
  (cd "build/$target" && cpack -G DEB -B "$packages" >/dev/null)
  mv "$packages"/*.deb dist/
  rm -rf "$packages"
done

echo
echo "Built:"
for target in x86_64 aarch64 armhf; do
  printf '  %s\n' "$(pwd)/dist/$target/tarvex.so" "$(pwd)/dist/$target/tarvex.lv2/"
done
for deb in dist/*.deb; do
  printf '  %s\n' "$(pwd)/$deb"
done
echo
build/x86_64/tarvex-render -o dist/tarvex-demo.wav
