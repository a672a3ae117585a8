#!/bin/sh
# The test command, in two tiers.
#
# ./test.sh (the full tier, every test): the formatting check; the three targets built
# with their tests and run, natively on x86_64 and under qemu for AArch64 and 32-bit ARM.
# The x86_64 run also has a real host, Ardour's VST 2 scanner, load the plug-in (the
# ardour package brings the scanner), and plays tarvex-jack through a JACK server with the
# dummy driver (jackd2), with a headless Chromium (chromium, chromium-driver,
# python3-selenium) working its web panel and zbar (python3-zbar) reading the QR code it
# prints, and the LV2 bundle in Debian's jalv under the same kind of server.
# Then the shipped builds, made with Debian 11's toolchain, and their check
# (.ci/compat.sh): glibc 2.31 is enough for them, they play inside a Debian 11 root as
# the x86_64 build plays, and their Debian packages pass lintian and install and run
# there. Then the hardening stages (.ci/hardening.sh): the suite under ASan+UBSan, the
# fuzz targets, the ThreadSanitizer host test, the real-time safety session and the soak.
#
# ./test.sh --quick (the quick tier, for everyday work): the formatting check, then in
# the native tree only the unit and host test programs (the quick_tests target) built and
# run (ctest label "quick"): the plug-in's layers and its host-facing behaviour through
# our own VST host, and the Debian mirror lookup.
#
# Every tree either tier builds, the shipped and sanitizer trees included, treats
# warnings as errors (TARVEX_WERROR, passed on to the .ci scripts). The last line says
# how long each stage took.
set -eu
cd "$(dirname "$0")"
tier=full
case ${1:-} in
  "") ;;
  --quick) tier=quick ;;
  *)
    echo "usage: ./test.sh [--quick]" >&2
    exit 2
    ;;
esac
TARVEX_WERROR=ON
export TARVEX_WERROR
jobs=$(nproc 2>/dev/null || echo 2)

status=0
failed=""
times=""
started=$(date +%s)
# stage NAME COMMAND...: runs one stage and notes its time; a failed stage is reported at
# the end, and the stages after it still run.
stage() {
  name=$1
  shift
  echo "==== $name ===="
  begin=$(date +%s)
  if ! "$@"; then
    status=1
    failed="$failed
  FAILED  $name"
  fi
  times="$times, $name $(($(date +%s) - begin)) s"
}

# tree PRESET [TARGET]: configures and builds a tree (TARGET only, when given) and runs
# its tests (those labelled quick only, with a TARGET).
tree() {
  cmake --preset "$1" -DTARVEX_BUILD_TESTS=ON -DTARVEX_WERROR=ON >/dev/null || return 1
  if [ -n "${2:-}" ]; then
    cmake --build --preset "$1" -j "$jobs" --target "$2" || return 1
  else
    cmake --build --preset "$1" -j "$jobs" || return 1
  fi
  # The full tier installs what only the tests need while the first tree compiles.
  if [ -n "${tests_wait:-}" ]; then ready "$tests_wait" || return 1; fi
  tests_begin=$(date +%s)
  result=0
  if [ -n "${2:-}" ]; then
    ctest --preset "$1" -j "$jobs" -L quick || result=1
  else
    ctest --preset "$1" -j "$jobs" || result=1
  fi
  echo "$1: tests took $(($(date +%s) - tests_begin)) s"
  return $result
}

if [ "$tier" = quick ]; then
  stage "packages" .ci/deps.sh clang-format-14
  stage "format" .ci/check-format.sh
  stage "x86_64 quick" tree x86_64 quick_tests
else
  stage "packages" .ci/deps.sh clang-format-14
  # What only the tests need (the real hosts, the browser, clang's sanitizers, lintian),
  # then the Debian 11 root of the shipped builds, are fetched and installed in the
  # background while the native tree compiles: on a fresh machine that is minutes of
  # downloading and unpacking the compilers need not wait for. Each step leaves its exit
  # status in a file (whole when it appears); the first stage that needs one waits for it.
  prepared=build/prepared
  rm -rf "$prepared"
  mkdir -p "$prepared"
  (
    status=0
    .ci/deps.sh ardour jackd2 jalv chromium chromium-driver python3-selenium python3-zbar \
      lintian debootstrap clang libclang-rt-14-dev llvm >"$prepared/packages.log" 2>&1 ||
      status=$?
    echo "$status" >"$prepared/packages.status" && mv "$prepared/packages.status" "$prepared/packages"
    status=0
    .ci/compat-root.sh >"$prepared/root.log" 2>&1 || status=$?
    echo "$status" >"$prepared/root.status" && mv "$prepared/root.status" "$prepared/root"
  ) &
  # ready STEP: waits for a background step and fails (with its log) if it failed.
  ready() {
    while [ ! -f "$prepared/$1" ]; do sleep 1; done
    [ "$(cat "$prepared/$1")" = 0 ] && return 0
    cat "$prepared/$1.log"
    echo "test.sh: preparing $1 failed" >&2
    return 1
  }
  stage "format" .ci/check-format.sh
  tests_wait=packages
  for target in x86_64 aarch64 armhf; do
    stage "$target" tree "$target"
    tests_wait=""
  done
  shipped() { ready root && .ci/compat.sh; }
  stage "shipped builds" shipped
  stage "hardening" .ci/hardening.sh
fi

echo
[ -n "$failed" ] && echo "test.sh ($tier):$failed"
echo "test.sh ($tier): $(($(date +%s) - started)) s in all;${times#,}"
exit $status
