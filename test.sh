#!/bin/sh
# Every test: builds the three targets with their tests and runs them, natively on
# x86_64 and under qemu for AArch64 and 32-bit ARM. The x86_64 run also has a real host,
# Ardour's VST 2 scanner, load the plug-in (the ardour package brings the scanner), and
# plays tarvex-jack through a JACK server with the dummy driver (jackd2), with a headless
# Chromium (chromium, chromium-driver, python3-selenium) working its web panel and zbar
# (python3-zbar) reading the QR code it prints, and the LV2 bundle in Debian's jalv under
# the same kind of server.
# Then the shipped builds, made with Debian 11's toolchain, and their check
# (.ci/compat.sh): glibc 2.31 is enough for them, they play inside a Debian 11 root as
# the x86_64 build plays, and their Debian packages pass lintian and install and run
# there. Then the hardening stages: the suite under ASan+UBSan, the fuzz targets, the
# ThreadSanitizer host test, the real-time safety session and the soak.
set -eu
cd "$(dirname "$0")"
.ci/deps.sh ardour jackd2 jalv chromium chromium-driver python3-selenium python3-zbar
jobs=$(nproc 2>/dev/null || echo 2)
status=0
for target in x86_64 aarch64 armhf; do
  echo "==== $target ===="
  cmake --preset "$target" -DTARVEX_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$target" -j "$jobs"
  ctest --preset "$target" -j "$jobs" || status=1
done
echo "==== shipped builds: glibc 2.31 and Debian packages ===="
.ci/compat.sh || status=1
echo "==== hardening ===="
.ci/hardening.sh || status=1
exit $status
