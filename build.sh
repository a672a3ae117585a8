#!/bin/sh
# The main job: builds what we ship for x86_64, AArch64 and 32-bit ARM with Debian 11's
# toolchain, so that it loads on glibc 2.31 and later (the first run makes the Debian 11
# build root, a few minutes; see .ci/compat-root.sh): the plug-in into
# dist/<target>/tarvex.so, the LV2 bundle into dist/<target>/tarvex.lv2/, and three Debian
# packages for each target into dist/ (tarvex-plugins with both, tarvex-render with the
# command-line renderer, tarvex-jack); the renderer then plays the built-in demo into
# dist/tarvex-demo.wav.
set -eu
cd "$(dirname "$0")"
.ci/deps.sh
.ci/compat-build.sh
mkdir -p dist
rm -f dist/*.deb # packages of an earlier build (or of the earlier single package)
for target in x86_64 aarch64 armhf; do
  mkdir -p "dist/$target"
  cp "build/compat-$target/tarvex.so" "dist/$target/tarvex.so"
  rm -rf "dist/$target/tarvex.lv2"
  cp -R "build/compat-$target/tarvex.lv2" "dist/$target/tarvex.lv2"
  # Inside the source tree, where the root's strip (run by cpack) sees the files.
  packages=$(pwd)/build/packages-$target
  rm -rf "$packages"
  (cd "build/compat-$target" && cpack -G DEB -B "$packages" >/dev/null)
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
build/compat-x86_64/tarvex-render -o dist/tarvex-demo.wav
