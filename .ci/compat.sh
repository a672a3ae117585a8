#!/bin/sh
# The shipped binaries as their users meet them. They are built with Debian 11's
# toolchain (.ci/compat-build.sh), and this checks, for x86_64, AArch64 and armhf:
#
#  1. every shipped ELF file (tarvex.so, the LV2 bundle's binary, tarvex-render,
#     tarvex-jack) needs glibc 2.31 at most, and
#     tarvex.so exports only VSTPluginMain and needs only the C and maths libraries;
#  2. each tarvex.so is loaded inside the Debian 11 root (chroot for x86_64; qemu with
#     the root's own loader and arm64/armhf C library for the ARM targets) and plays five
#     short scores. The player prints the C library it runs with, which must be 2.31, and
#     its output must equal the x86_64 render of this machine's own (Debian 12) build bit
#     for bit with the drive off and with Tube. The drive modes whose equalisers call the
#     maths library's sin and cos (Fuzz, Clip, Fold) may differ by that library's
#     last-place rounding, which differs between glibc 2.31 and 2.36 on x86_64 as it does
#     between 32-bit ARM and the rest: by at most LIBM_TOLERANCE; the largest difference
#     is printed. (Step 3 shows that the binaries themselves are not the cause.)
#  3. each old-toolchain plug-in renders the same bits as this machine's build of the
#     same target, with the same maths library;
#  4. the Debian packages (tarvex-plugins, tarvex-render and tarvex-jack of each target):
#     lintian finds no errors (its warnings are printed) and no binary built without
#     Debian's hardening flags, and each package installs into the Debian 11 root on its
#     own (the programs' with the plug-ins') with its dependencies met there, where what
#     it holds runs: the plug-in plays, tarvex-render renders, tarvex-jack starts.
#
# A missing root is made, never skipped. Output goes to build/compat-check/.
set -eu
cd "$(dirname "$0")/.."

GLIBC_FLOOR=2.31
LIBM_TOLERANCE=1e-6
jobs=$(nproc 2>/dev/null || echo 2)

.ci/deps.sh lintian
.ci/compat-build.sh score_player
root=$(.ci/compat-root.sh --path)
[ -f "$root/.tarvex-root-complete" ] || { echo "FAIL: no Debian 11 root at $root"; exit 1; }

echo "==== compat: reference builds (this machine's toolchain) ===="
# shellcheck disable=SC2086 # the option when the caller sets it (test.sh does)
cmake --preset x86_64 ${TARVEX_WERROR:+-DTARVEX_WERROR=$TARVEX_WERROR} >/dev/null
cmake --build --preset x86_64 -j "$jobs" --target tarvex score_player
for target in aarch64 armhf; do
  # shellcheck disable=SC2086
  cmake --preset "$target" ${TARVEX_WERROR:+-DTARVEX_WERROR=$TARVEX_WERROR} >/dev/null
  cmake --build --preset "$target" -j "$jobs" --target tarvex
done

started=$(date +%s)
stage() { echo "==== compat: $1 (at $(($(date +%s) - started)) s) ===="; }

out=build/compat-check
rm -rf "$out"
mkdir -p "$out"
failed=0
summary=""
pass() { summary="$summary
  ok      $1"; }
fail() {
  failed=$((failed + 1))
  summary="$summary
  FAILED  $1"
  echo "FAILED: $1"
}

deb_arch() { case $1 in x86_64) echo amd64 ;; aarch64) echo arm64 ;; armhf) echo armhf ;; esac; }
# The command that runs a program of the target inside the Debian 11 root.
in_root() {
  case $1 in
    x86_64) echo "cmake/compat/in-root.sh $root $PWD" ;;
    aarch64) echo "qemu-aarch64 -L $root" ;;
    armhf) echo "qemu-arm -L $root" ;;
  esac
}
# The same with this machine's C library for the target (its cross sysroot).
on_this_glibc() {
  case $1 in
    x86_64) echo "" ;;
    aarch64) echo "qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
    armhf) echo "qemu-arm -L /usr/arm-linux-gnueabihf" ;;
  esac
}

# play SCORE PLUGIN OUT COMMAND...: COMMAND is the player (with its runner); its output
# goes to OUT and its messages to OUT.log.
play() {
  score=$1 plugin=$2 file=$3
  shift 3
  case $score in
    clean) set -- "$@" play "$plugin" 1 "$file" ;; # Squelch: drive off
    tube) set -- "$@" play "$plugin" 0 "$file" "Drive=70" "Drive Type=Tube" ;;
    fuzz) set -- "$@" play "$plugin" 3 "$file" ;; # Driven
    clip) set -- "$@" play "$plugin" 5 "$file" ;; # Higher State
    fold) set -- "$@" play "$plugin" 0 "$file" "Drive=60" "Drive Type=Fold" ;;
  esac
  if ! "$@" >"$file.log" 2>&1; then
    cat "$file.log"
    return 1
  fi
}
scores="clean tube fuzz clip fold"
reference_player=build/x86_64/tests/compat/score_player
# compare A B [TOLERANCE]: prints the comparison; fails when they differ (too much).
compare() {
  result=$("$reference_player" compare "$@") && status=0 || status=$?
  echo "$result" | grep -v '^glibc '
  return "$status"
}

# ---- 1. symbol versions, dependencies and exports ----
stage "glibc versions, dependencies and exports"
newest_glibc() {
  readelf -V "$1" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*GLIBC_//' | sort -uV | tail -n 1
}
for target in x86_64 aarch64 armhf; do
  tree=build/compat-$target
  for file in "$tree/tarvex.so" "$tree/tarvex.lv2/tarvex.so" "$tree/tarvex-render" \
    "$tree/tarvex-jack"; do
    if [ ! -f "$file" ]; then
      fail "$file was not built"
      continue
    fi
    newest=$(newest_glibc "$file")
    if [ -n "$newest" ] && dpkg --compare-versions "$newest" le "$GLIBC_FLOOR"; then
      pass "$file needs GLIBC_$newest at most"
    else
      fail "$file needs GLIBC_${newest:-?}, above $GLIBC_FLOOR"
    fi
  done
  if sh tests/check_exports.sh "$tree/tarvex.so" "$tree/compat-tools/nm" "$tree/compat-tools/readelf"; then
    pass "$tree/tarvex.so exports VSTPluginMain only, needs libc and libm only"
  else
    fail "$tree/tarvex.so exports or needs more than it should"
  fi
  if sh tests/check_exports.sh "$tree/tarvex.lv2/tarvex.so" "$tree/compat-tools/nm" \
    "$tree/compat-tools/readelf" lv2_descriptor; then
    pass "$tree/tarvex.lv2/tarvex.so exports lv2_descriptor only, needs libc and libm only"
  else
    fail "$tree/tarvex.lv2/tarvex.so exports or needs more than it should"
  fi
done

# ---- 2. loaded and played inside Debian 11 ----
stage "the plug-ins play inside Debian 11"
for score in $scores; do
  play "$score" build/x86_64/tarvex.so "$out/reference-$score.f32" "$reference_player" ||
    fail "reference render of $score"
done
for target in x86_64 aarch64 armhf; do
  tree=build/compat-$target
  for score in $scores; do
    file=$out/debian11-$target-$score.f32
    # shellcheck disable=SC2046 # the runner is a command and its arguments
    if ! play "$score" "$tree/tarvex.so" "$file" $(in_root "$target") "$tree/tests/compat/score_player"; then
      fail "$target: $score did not play inside Debian 11"
      continue
    fi
    libc=$(sed -n 's/^glibc //p' "$file.log")
    if [ "$libc" != "$GLIBC_FLOOR" ]; then
      fail "$target: the player ran with glibc '$libc', not $GLIBC_FLOOR: not inside Debian 11"
      continue
    fi
    tolerance=""
    case $score in fuzz | clip | fold) tolerance=$LIBM_TOLERANCE ;; esac
    if result=$(compare "$out/reference-$score.f32" "$file" $tolerance); then
      pass "$target on glibc $libc, $score: ${tolerance:+within $tolerance of }the x86_64 render ($result)"
    else
      fail "$target on glibc $libc, $score: differs from the x86_64 render ($result)"
    fi
  done
done

# ---- 3. the old toolchain's plug-in sounds like this machine's build ----
stage "old and new toolchain, same target, same maths library"
for target in x86_64 aarch64 armhf; do
  player=build/compat-$target/tests/compat/score_player
  for score in $scores; do
    new=$out/new-$target-$score.f32 old=$out/old-$target-$score.f32
    # The two builds play at once: each player is one process, and under qemu a slow one.
    # shellcheck disable=SC2046
    play "$score" "build/$target/tarvex.so" "$new" $(on_this_glibc "$target") "$player" &
    new_player=$!
    # shellcheck disable=SC2046
    play "$score" "build/compat-$target/tarvex.so" "$old" $(on_this_glibc "$target") "$player" &
    old_player=$!
    played=0
    wait "$new_player" || played=1
    wait "$old_player" || played=1
    if [ "$played" -eq 0 ]; then
      if result=$(compare "$new" "$old"); then
        pass "$target, $score: Debian 11 and Debian 12 toolchains render the same bits"
      else
        fail "$target, $score: the two toolchains' plug-ins differ ($result)"
      fi
    else
      fail "$target, $score: could not play both builds"
    fi
  done
done

# ---- 4. the packages ----
stage "Debian packages"
packages=$PWD/$out/packages
for target in x86_64 aarch64 armhf; do
  (cd "build/compat-$target" && cpack -G DEB -B "$packages/$target" >/dev/null)
done
debs=$(ls "$packages"/*/*.deb)
if lintian --fail-on error --display-info --tag-display-limit 0 $debs >"$out/lintian.log" 2>&1; then
  pass "lintian: no errors ($(grep -c '^W:' "$out/lintian.log" || true) warnings, below)"
else
  fail "lintian found errors (below)"
fi
# Built as Debian builds: lintian's notes on binaries without _FORTIFY_SOURCE or -z now.
if grep -E 'hardening-no-(fortify-functions|bindnow)' "$out/lintian.log"; then
  fail "lintian: binaries built without Debian's hardening flags (above)"
else
  pass "lintian: every binary is built with _FORTIFY_SOURCE=2 and -z now"
fi
cat "$out/lintian.log"
for deb in $debs; do
  echo "     $(basename "$deb"): $(wc -c <"$deb") bytes"
done

# Each package installed into the Debian 11 root on its own (with the plug-ins' package,
# which the programs' packages depend on) with its dependencies met there, run, and
# removed again; one target at a time (the root's lock keeps others out meanwhile).
in_root_dpkg() { cmake/compat/in-root.sh "$root" "$PWD" dpkg "$@"; }
purge_all() { in_root_dpkg --purge tarvex-jack tarvex-render tarvex-plugins >/dev/null 2>&1 || true; }
# install_package TARGET PACKAGE: dpkg -i of that package of the target; false when it fails.
install_package() {
  local_deb=$(ls "$packages/$1/$2"_*.deb)
  if ! in_root_dpkg -i "$local_deb" >"$out/install-$1-$2.log" 2>&1; then
    cat "$out/install-$1-$2.log"
    fail "$(deb_arch "$1") $2 does not install on Debian 11"
    return 1
  fi
  pass "$(deb_arch "$1") $2 installs on Debian 11 (Depends: $(dpkg-deb -f "$local_deb" Depends))"
}
exec 9>"$(dirname "$root")/.lock"
flock 9
purge_all
for target in x86_64 aarch64 armhf; do
  arch=$(deb_arch "$target")
  install_package "$target" tarvex-plugins || { purge_all; continue; }
  run=$(in_root "$target")
  # Paths as the installed programs see them: inside the root for x86_64; under qemu, on
  # this machine, where the root is a folder.
  prefix=$root
  [ "$target" = x86_64 ] && prefix=""
  file=$out/installed-$target-clean.f32 result=""
  # shellcheck disable=SC2086
  if play clean "$prefix/usr/lib/vst/tarvex.so" "$file" $run "build/compat-$target/tests/compat/score_player" &&
    result=$(compare "$out/reference-clean.f32" "$file"); then
    pass "$arch tarvex-plugins: the installed plug-in plays the x86_64 reference bits"
  else
    fail "$arch tarvex-plugins: the installed plug-in does not play as built (${result:-no render})"
  fi
  if install_package "$target" tarvex-render; then
    wav=$out/installed-$target-demo.wav
    # shellcheck disable=SC2086
    if $run "$prefix/usr/bin/tarvex-render" -q -o "$wav" >"$wav.log" 2>&1 &&
      [ "$(wc -c <"$wav")" -gt 100000 ]; then
      pass "$arch tarvex-render: the installed renderer renders the demo ($(wc -c <"$wav") bytes)"
    else
      cat "$wav.log"
      fail "$arch tarvex-render: the installed renderer does not render"
    fi
    in_root_dpkg --purge tarvex-render >/dev/null
  fi
  # tarvex-jack lists the installed plug-in's programs (no JACK server is needed for that):
  # its libjack comes from the package's dependencies; the renderer is gone meanwhile.
  if install_package "$target" tarvex-jack; then
    # shellcheck disable=SC2086
    if $run "$prefix/usr/bin/tarvex-jack" --list-programs >"$out/jack-$target.log" 2>&1 &&
      grep -q " Init$" "$out/jack-$target.log"; then
      pass "$arch tarvex-jack: the installed tarvex-jack loads the installed plug-in"
    else
      cat "$out/jack-$target.log"
      fail "$arch tarvex-jack: the installed tarvex-jack does not run"
    fi
  fi
  purge_all
done
flock -u 9
# The demo keeps the drive off, so the three renders are the same file (24-bit WAV files
# carry no time stamp).
for target in aarch64 armhf; do
  if cmp "$out/installed-x86_64-demo.wav" "$out/installed-$target-demo.wav"; then
    pass "the amd64 and $(deb_arch "$target") renderers write the same demo, byte for byte"
  else
    fail "the amd64 and $(deb_arch "$target") renderers write different demos"
  fi
done

echo
echo "==== compat summary ($(($(date +%s) - started)) s after the builds) ====$summary"
echo "compat: $failed failed"
[ "$failed" -eq 0 ]
