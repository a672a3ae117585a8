#!/bin/sh
# The main job: builds tarvex.so for x86_64, AArch64 and 32-bit ARM and puts the three
# libraries into dist/<target>/tarvex.so.
set -eu
cd "$(dirname "$0")"
.ci/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
for target in x86_64 aarch64 armhf; do
  cmake --preset "$target" -DTARVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset "$target" --target tarvex -j "$jobs"
  mkdir -p "dist/$target"
  cp "build/$target/tarvex.so" "dist/$target/tarvex.so"
done
echo
echo "Built:"
for target in x86_64 aarch64 armhf; do
  printf '  %s\n' "$(pwd)/dist/$target/tarvex.so"
done
