#!/bin/sh
# Peer benchmark, a measurement and not a test: renders the same two-minute bass line
# with tarvex-render through tarvex.so and through Nekobi, the bass-line instrument of
# Debian's dpf-plugins-vst, alternating the two, and prints each one's real-time factor
# (time spent inside the plug-in over the length of the audio; lower is faster) and
# their ratio. Usage: bench/peer_nekobi.sh [ROUNDS]   (default 5)
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-5}
.ci/deps.sh dpf-plugins-vst
peer=/usr/lib/vst/Nekobi-vst.so
[ -f "$peer" ] || { echo "Nekobi is not at $peer"; exit 1; }

cmake --preset x86_64 -DTARVEX_BUILD_TESTS=OFF >/dev/null
cmake --build --preset x86_64 --target tarvex-render -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
render=build/x86_64/tarvex-render
ours=build/x86_64/tarvex.so

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# 120 bpm, sixteenths: a bar lasts 2 s, so 4 bars played 15 times last two minutes.
cat >"$scratch/line.txt" <<'PATTERN'
tempo 120
steps 16
repeat 15
C2 C2:A C3:S C2   | D#2 . C2:A C2   | F2:S G2 C3:A .  | C2 C2:S D#2 C2:A
C2 . C3:A C2:S    | D#2:S F2 . G2:A | Bb1 - C2:S C3:A | G2:S F2 D#2:A C2
C2 C2 C3:AS C2    | D#2 . C2:A C2   | F2:S G2 C3:A .  | C2 C2:S D#2 C2:A
G1:A G1 G2:S G1   | Bb1 . G1:A G1   | C2:S D2 G2:A .  | F2:S D#2 D2:A C2
PATTERN

factor() { # plug-in
  "$render" --plugin "$1" --rate 48000 --block 512 --tail 0 -o "$scratch/out.wav" \
    "$scratch/line.txt" | sed -n 's/^ *real-time factor *\([0-9.]*\).*/\1/p'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$scratch/ours" && : >"$scratch/peer"
echo "Rendering 2:00 at 48000 Hz, block 512, $rounds rounds"
echo "(real-time factor per render: seconds of audio per second of processing)"
for round in $(seq 1 "$rounds"); do
  # Alternate who goes first, so that neither always meets a warm or cold machine.
  if [ $((round % 2)) -eq 1 ]; then
    a=$(factor "$ours"); b=$(factor "$peer")
  else
    b=$(factor "$peer"); a=$(factor "$ours")
  fi
  echo "$a" >>"$scratch/ours"
  echo "$b" >>"$scratch/peer"
  printf '  round %d: tarvex %s  nekobi %s\n' "$round" "$a" "$b"
done
ours_median=$(median <"$scratch/ours")
peer_median=$(median <"$scratch/peer")
echo
printf 'Median real-time factor: tarvex %s, nekobi %s\n' "$ours_median" "$peer_median"
awk -v a="$ours_median" -v b="$peer_median" \
  'BEGIN { printf "ratio tarvex/nekobi %.4f: tarvex needs %.1f times the processing time of nekobi\n", a / b, b / a }'
