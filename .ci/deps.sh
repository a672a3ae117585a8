#!/bin/sh
# Installs the Debian packages the build and the tests need, only when missing
# (CPack's Debian generator also needs the `file` utility; the decimal-comma text test
# compiles a locale, which needs the charmaps from `locales`; tarvex-jack builds against
# libjack-jackd2-dev, and its test runs Debian's jackd2; the LV2 bundle is built with
# lv2-dev's headers, tested through lilv (liblilv-dev) and checked by lv2_validate, which
# runs sord_validate from sordi; tarvex-jack's web panel builds with Boost.Beast from
# libboost-dev's headers).
# Usage: .ci/deps.sh [extra-package ...]
set -eu
packages="cmake make g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  binutils-aarch64-linux-gnu binutils-arm-linux-gnueabihf qemu-user
  googletest libbenchmark-dev libsndfile1-dev libjack-jackd2-dev dpkg-dev file locales
  lv2-dev liblilv-dev sordi libboost-dev $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing Debian packages:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
# jackd2 asks whether to let audio users run with real-time priority; answer "no" ahead
# (the tests need none), so that the install never stops for a question.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
