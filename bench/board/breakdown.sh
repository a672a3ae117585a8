#!/bin/sh
# Where a build's instructions go: the executed stream of 64 output samples from 2 s into
# a score (as run.sh models it), by class (floating-point arithmetic, divisions and
# square roots, compares, moves, loads and stores, integer and address work, branches,
# the C and maths libraries) and by function, per output sample. A measurement, not a
# test.
#
#   bench/board/breakdown.sh TREE [CASE ...]     (cases: off square tube fuzz clip fold idle;
#                                                  default: off fuzz)
#
# The window's length is the case's count per sample at 512 frames from run.sh's last
# results for the tree when there is one, else the count from 2 s to 3 s into the score.
set -eu
cd "$(dirname "$0")/../.."
rate=44100
samples=${BOARD_BREAKDOWN_SAMPLES:-64} # an idle score needs a few blocks: 2048
tree=$1
shift
[ $# -gt 0 ] || set -- off fuzz

work=build/board-bench
. bench/board/tree.sh
build_counter "$work"
describe_tree "$tree"
name=$(basename "$tree")
player="$tree/bench/board/board_player"
for c in "$@"; do
  out=$work/$name-$c-breakdown
  $qemu -L "$libs" -plugin "$plugin,out=$out-start" $loader "$player" "$tree/tarvex.so" 2 512 "$c"
  start=$(cat "$out-start")
  per=$(awk -v n="$name" -v c="$c" '$1 == n && $2 == c && $3 == 512 { print $4 }' \
    "$work/results.md" 2>/dev/null || true)
  if [ -z "$per" ]; then
    $qemu -L "$libs" -plugin "$plugin,out=$out-3s" $loader "$player" "$tree/tarvex.so" 3 512 "$c"
    per=$(echo "$start $(cat "$out-3s")" | awk -v n=$rate '{ printf "%.3f", ($2 - $1) / n }')
  fi
  length=$(echo "$per $samples" | awk '{ printf "%d", $1 * $2 }')
  # The system calls show where the libraries were loaded.
  $qemu -L "$libs" -strace -plugin "$plugin,out=$out,start=$start,length=$length,addrs=1" \
    $loader "$player" "$tree/tarvex.so" 3 512 "$c" 2>"$out.strace" >/dev/null
  echo "==== $name, $c ===="
  # The x86_64 loader is started as a program: its path is the host's, not the root's.
  python3 bench/board/breakdown.py "$out.stream" "$out.addrs" "$out.strace" \
    "$([ "$arch" = x86_64 ] && echo "" || echo "$libs")" "$arch" "$samples"
  echo
done
