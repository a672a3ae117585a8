#!/bin/sh
# The board benchmark: executed instructions per output sample, counted under qemu by
# our own TCG plug-in (insn_count.c), and cycles per sample on Cortex-A53 and Cortex-A72
# modelled by llvm-mca over the executed instruction stream. A measurement, not a test.
#
#   bench/board/run.sh [TREE ...]
#
# TREE is a build tree (default: the shipped builds, build/compat-x86_64,
# build/compat-aarch64, build/compat-armhf, made by .ci/compat-build.sh). The shipped
# builds run with the Debian 11 root's C and maths libraries, the presets' trees with
# this machine's (the cross sysroots under /usr/<triple>); x86_64 runs under
# qemu-x86_64 like the others, so that all three are counted the same way.
#
# Each case plays the Init program at 44.1 kHz, one held note struck every 4 s, the
# drive at 60 % in each mode or off (with the saw, and as "square" with the square wave),
# or no note at all (idle), in 512- and 64-frame blocks; the count of a 10 s score is
# taken from that of a 20 s one and divided by
# the 441000 samples between them, which leaves out loading and start-up. The model
# reads a window of 64 samples' instructions from 2 s into the drive-off and Fuzz
# scores at 512 frames. BOARD_BENCH_CASES, BOARD_BENCH_BLOCKS and BOARD_BENCH_MCA (empty:
# no model) shorten the lists.
set -eu
cd "$(dirname "$0")/../.."
rate=44100
cases=${BOARD_BENCH_CASES:-"off square tube fuzz clip fold idle"}
mca_cases=${BOARD_BENCH_MCA-"off fuzz"}
[ $# -gt 0 ] || set -- build/compat-x86_64 build/compat-aarch64 build/compat-armhf

work=build/board-bench
. bench/board/tree.sh
build_counter "$work"

# count TREE_RUNNER... : runs the player under the counter, prints the count.
count() {
  out=$1
  shift
  "$@" >"$out.log" 2>&1 || { cat "$out.log" >&2; echo "FAILED: $*" >&2; exit 1; }
  cat "$out"
}

results=$work/results.md
mca_results=$work/mca.md
: >"$results"
: >"$mca_results"
for tree in "$@"; do
  [ -d "$tree" ] || { echo "no build tree $tree" >&2; exit 1; }
  player="$tree/bench/board/board_player"
  # Built when missing; a tree built already is measured as it is.
  if [ ! -f "$tree/tarvex.so" ] || [ ! -f "$player" ]; then
    cmake --build "$tree" --target tarvex board_player -j 2 >/dev/null
  fi
  describe_tree "$tree"
  name=$(basename "$tree")
  echo "==== $name ($arch, libraries from $libs) ====" >&2
  for c in $cases; do
    for block in ${BOARD_BENCH_BLOCKS:-512 64}; do
      n10=$(count "$work/$name-$c-$block-10" $qemu -L "$libs" \
        -plugin "$plugin,out=$work/$name-$c-$block-10" $loader "$player" "$tree/tarvex.so" 10 $block $c)
      n20=$(count "$work/$name-$c-$block-20" $qemu -L "$libs" \
        -plugin "$plugin,out=$work/$name-$c-$block-20" $loader "$player" "$tree/tarvex.so" 20 $block $c)
      per=$(echo "$n10 $n20" | awk -v n=$((10 * rate)) '{ d = ($2 - $1) / n; printf d < 10 ? "%.3f" : "%.1f", d }')
      echo "$name $c $block $per" >>"$results"
      echo "  $c, $block frames: $per instructions per sample" >&2
    done
  done
  case $arch in
    aarch64) cpus="cortex-a53 cortex-a72" ;;
    armhf) cpus="cortex-a72" ;; # LLVM has no AArch32 model of the A53
    *) cpus="" ;;
  esac
  [ -n "$cpus" ] || continue
  for c in $mca_cases; do
    start=$(count "$work/$name-$c-start" $qemu -L "$libs" \
      -plugin "$plugin,out=$work/$name-$c-start" "$player" "$tree/tarvex.so" 2 512 $c)
    per=$(awk -v n="$name" -v c="$c" '$1 == n && $2 == c && $3 == 512 { print $4 }' "$results")
    [ -n "$per" ] || per=$(echo "$start" | awk -v n=$((2 * rate)) '{ printf "%.1f", $1 / n }')
    length=$(echo "$per" | awk '{ printf "%d", $1 * 64 }')
    trace=$work/$name-$c-trace
    count "$trace" $qemu -L "$libs" -plugin "$plugin,out=$trace,start=$start,length=$length" \
      "$player" "$tree/tarvex.so" 3 512 $c >/dev/null
    llvm-mc --disassemble -triple="$mc" <"$trace.stream" >"$trace.s" 2>"$trace.mc.log" || true
    bad=$(grep -c "invalid instruction" "$trace.mc.log" || true)
    for cpu in $cpus; do
      cycles=$(llvm-mca -mtriple="$mc" -mcpu="$cpu" -iterations=1 "$trace.s" 2>/dev/null |
        sed -n 's/^Total Cycles: *//p')
      cps=$(echo "$cycles $length $per" | awk '{ printf "%.0f", $1 / $2 * $3 }')
      echo "$name $c $cpu $cps $bad" >>"$mca_results"
      echo "  $c, $cpu: $cps cycles per sample ($bad instructions not modelled)" >&2
    done
  done
done

# The tables.
echo
echo "Instructions per output sample (20 s minus 10 s score, 44.1 kHz):"
echo
echo "| build | case | 512 frames | 64 frames | 64 vs 512 |"
echo "|---|---|---|---|---|"
awk '{ v[$1 " " $2 " " $3] = $4; if (!seen[$1 " " $2]++) order[++n] = $1 " " $2 }
  END { for (i = 1; i <= n; i++) { split(order[i], k, " ");
    a = v[order[i] " 512"]; b = v[order[i] " 64"];
    d = a > 0 ? sprintf("%+.2f %%", (b - a) / a * 100) : sprintf("%+.1f", b - a);
    printf "| %s | %s | %s | %s | %s |\n", k[1], k[2], a, b, d } }' "$results"
if [ -s "$mca_results" ]; then
  echo
  echo "Cycles per output sample modelled by llvm-mca (512-frame blocks):"
  echo
  echo "| build | case | CPU | cycles per sample | % of a core at 48 kHz (A53 1.2 GHz, A72 1.5 GHz) |"
  echo "|---|---|---|---|---|"
  awk '{ hz = $3 == "cortex-a53" ? 1.2e9 : 1.5e9;
    printf "| %s | %s | %s | %s | %.1f %% |\n", $1, $2, $3, $4, $4 * 48000 / hz * 100 }' "$mca_results"
fi
