# Sourced by run.sh and breakdown.sh (from the repository's top): the instruction counter
# and what runs a build tree's board player under qemu.

cache_value() { [ ! -f "$1/CMakeCache.txt" ] || sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# build_counter WORK: sets plugin to the counter in WORK, built when missing or older than
# its source.
build_counter() {
  mkdir -p "$1"
  plugin=$1/libinsn_count.so
  if [ ! -f "$plugin" ] || [ bench/board/insn_count.c -nt "$plugin" ]; then
    cc -O2 -Wall -Wextra -shared -fPIC -o "$plugin" bench/board/insn_count.c
  fi
}

# describe_tree TREE: sets arch, qemu, triple, mc (llvm-mc's triple), root (the build
# root the tree was configured with, if any), libs (qemu's -L) and loader, from the
# plug-in's own ELF header.
describe_tree() {
  case $(readelf -h "$1/tarvex.so" | sed -n 's/^ *Machine: *//p') in
    AArch64) arch=aarch64 qemu=qemu-aarch64 triple=aarch64-linux-gnu mc=aarch64 ;;
    ARM) arch=armhf qemu=qemu-arm triple=arm-linux-gnueabihf mc=thumbv7-linux-gnueabihf ;;
    *X86-64) arch=x86_64 qemu=qemu-x86_64 triple=x86_64-linux-gnu mc=x86_64 ;;
    *) echo "$1/tarvex.so: unknown machine" >&2; exit 1 ;;
  esac
  root=$(cache_value "$1" TARVEX_COMPAT_ROOT)
  libs=${root:-/usr/$triple}
  # What runs the player: qemu with the root's libraries. qemu-x86_64's -L would mix
  # this machine's loader with the root's C library, so there the root's loader itself
  # is started, with the root's folders as its library path.
  loader=""
  if [ "$arch" = x86_64 ]; then
    libs=/
    if [ -n "$root" ]; then
      libs=$root
      # The link is absolute in some roots, relative to lib64 in others.
      link=$(readlink "$root/lib64/ld-linux-x86-64.so.2")
      case $link in /*) loader=$root$link ;; *) loader=$root/lib64/$link ;; esac
      loader="$loader --library-path $root/lib/x86_64-linux-gnu:$root/usr/lib/x86_64-linux-gnu"
    fi
  fi
}
