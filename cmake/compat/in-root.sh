#!/bin/sh
# Runs a command inside a build root (a Debian system in a folder, made by
# .ci/compat-root.sh) as if it were a program of this machine: each folder of MOUNTS
# (colon-separated: the source tree, which holds the build trees too) is seen at the
# same path inside, as is /proc, the current folder and the caller's user are kept, and
# nothing stays mounted afterwards. The compatibility check (.ci/compat.sh) plays the
# x86_64 plug-in and installs the packages there; building needs none of this (see
# cmake/toolchain-compat.cmake).
# Usage: in-root.sh ROOT MOUNTS COMMAND [ARG...]
set -eu
root=$1 mounts=$2
shift 2
if [ ! -f "$root/.tarvex-root-complete" ]; then
  echo "in-root.sh: no complete build root at $root (.ci/compat-root.sh makes it)" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# The host's temporary folder does not exist inside.
exec $sudo env -u TMPDIR unshare --mount --propagation private sh -eu -c '
  root=$1 mounts=$2 dir=$3 user=$4
  shift 4
  IFS=:
  for folder in $mounts; do
    mkdir -p "$root$folder"
    mount --bind "$folder" "$root$folder"
  done
  unset IFS
  # Programs that look at /proc/self (the renderer finds its plug-in from its own path).
  mount -t proc proc "$root/proc"
  exec chroot --userspec="$user" "$root" sh -c "cd \"\$0\" && exec \"\$@\"" "$dir" "$@"
' in-root "$root" "$mounts" "$PWD" "$(id -u):$(id -g)" "$@"
