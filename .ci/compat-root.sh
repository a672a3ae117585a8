#!/bin/sh
# Makes (once) the Debian 11 root whose toolchain builds the binaries we ship, and prints
# its path. Binaries built there need at most glibc 2.31, so they load on Debian 11,
# Ubuntu 20.04, Raspberry Pi OS bullseye and every later system; binaries built with
# Debian 12's toolchain need 2.36, through its static C++ runtime.
#
# The root holds gcc 10 with the cross compilers for AArch64 and armhf, dpkg-dev (to
# compute package dependencies), the LV2 headers and, through multiarch, the
# amd64/arm64/armhf libraries the renderer (libsndfile, lilv) and tarvex-jack (libjack)
# link with, and Boost's headers (the panel's server; header-only, so one copy serves the
# three targets). Those arm64/armhf C libraries also serve as the Debian 11 systems the
# compatibility check loads the ARM plug-ins in, under qemu.
#
# The root lives in /var/cache/tarvex/bullseye-<hash of the list below>, so changing the
# list makes a new root, and an existing complete one is reused. It is
# made under a temporary name and renamed when complete: a root at the final path is
# always whole. Inside it, its own path is a link to its top (so that a path of this
# machine into the root is valid inside it too, where the checks run programs). Its
# library links are relative (.ci/compat-root-links.sh): the shipped builds link on this
# machine with the root as sysroot, without entering it, so only making the root needs
# root's rights.
#
# Usage: .ci/compat-root.sh            prints the root's path, making it when missing
#        .ci/compat-root.sh --path     prints the path only (nothing is made)
set -eu

release=bullseye
# The packages come from the mirror this machine's apt uses (TARVEX_DEBIAN_MIRROR to
# choose another; see .ci/debian-mirror.sh). Every mirror serves the same archive, so
# the mirror is no part of the root's identity: the hash below names the archive by
# its canonical address, whichever mirror the packages came through.
archive=http://deb.debian.org/debian
foreign="arm64 armhf"
packages="g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf dpkg-dev lv2-dev libboost-dev
  libsndfile1-dev libsndfile1-dev:arm64 libsndfile1-dev:armhf
  libjack-jackd2-dev libjack-jackd2-dev:arm64 libjack-jackd2-dev:armhf
  liblilv-dev liblilv-dev:arm64 liblilv-dev:armhf
  libstdc++6:arm64 libstdc++6:armhf"

cache=${TARVEX_COMPAT_CACHE:-/var/cache/tarvex}
recipe=1 # raise when the way the root is made changes
hash=$(echo "$recipe $release $archive $foreign" $packages | sha256sum | cut -c1-12)
root=$cache/$release-$hash

if [ "${1:-}" = --path ]; then
  echo "$root"
  exit 0
fi
# A complete root whose library links are relative is ready (the links of a root made
# before they were made relative are converted once, below).
ready() { [ -f "$root/.tarvex-root-complete" ] && [ -f "$root/.tarvex-sysroot-links" ]; }
if ready; then
  echo "$root"
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO mkdir -p "$cache"

# One maker at a time; a second caller waits and then finds the root made.
exec 9>"$cache/.lock"
flock 9
if ready; then
  echo "$root"
  exit 0
fi
if [ -f "$root/.tarvex-root-complete" ]; then
  echo "Making the library links of $root relative (once)" >&2
  $SUDO "$(dirname "$0")/compat-root-links.sh" "$root"
  $SUDO touch "$root/.tarvex-sysroot-links"
  echo "$root"
  exit 0
fi

mirror=$("$(dirname "$0")/debian-mirror.sh")
# sudo keeps little of the environment: the proxies are handed on to debootstrap and
# apt by name.
proxies=$(env | grep -iE '^(http|https|ftp|no)_proxy=' || true)
# An https mirror needs the certificates inside the root as well, for apt.
include=""
case $mirror in https:*) include=--include=ca-certificates ;; esac

command -v debootstrap >/dev/null || "$(dirname "$0")/deps.sh" debootstrap
work=$root.partial
$SUDO rm -rf "$work"
echo "Making the Debian 11 build root $root from $mirror (a few minutes, once)" >&2
# shellcheck disable=SC2086 # one argument per proxy variable; none, or the include
$SUDO env $proxies debootstrap --variant=minbase $include "$release" "$work" "$mirror" >&2

# Inside the root, with /proc and /sys for the packages' scripts, in a private
# mount namespace so nothing stays mounted when it ends.
setup=$(mktemp)
trap 'rm -f "$setup"' EXIT
cat >"$setup" <<EOF
set -eu
mount -t proc proc "$work/proc"
mount -t sysfs sys "$work/sys"
chroot "$work" sh -eu -c '
  echo "deb $mirror $release main" >/etc/apt/sources.list
  for a in $foreign; do dpkg --add-architecture \$a; done
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $(echo $packages) >/dev/null
  apt-get clean
  rm -rf /var/lib/apt/lists/*
'
EOF
# shellcheck disable=SC2086
$SUDO env $proxies unshare --mount --propagation private sh "$setup" >&2
$SUDO "$(dirname "$0")/compat-root-links.sh" "$work"
$SUDO touch "$work/.tarvex-sysroot-links"

# Relative, so that on this machine too the path of the root inside the root leads back
# to the root (qemu, given the root, looks there first).
$SUDO mkdir -p "$work$(dirname "$root")"
$SUDO ln -s "$(dirname "$root" | sed 's|/[^/]*|../|g')" "$work$root"
$SUDO touch "$work/.tarvex-root-complete"
$SUDO mv "$work" "$root"
echo "$root"
