#!/bin/sh
# Hardening stages: the whole test suite under AddressSanitizer and UndefinedBehavior-
# Sanitizer, the libFuzzer targets on their corpora, the threaded host test under
# ThreadSanitizer, the real-time safety session (allocation and lock counts on the audio
# thread) and the soak. Installs clang and its sanitizer and fuzzer runtimes when missing.
#
# Durations (environment variables; the defaults fit CI):
#   TARVEX_FUZZ_SECONDS        per fuzz target                       (default 60)
#   TARVEX_SOAK_SECONDS        wall time of the soak                 (default 120)
#   TARVEX_SOAK_SEED           replay a soak                         (default random)
#   TARVEX_RT_SESSION_SECONDS  audio played by the real-time session (default 600)
#   TARVEX_THREADS_BLOCKS      blocks of the ThreadSanitizer test    (default 10000)
#   TARVEX_HARDENING_STAGES    any of: asan fuzz tsan realtime soak  (default all)
set -eu
cd "$(dirname "$0")/.."

fuzz_seconds=${TARVEX_FUZZ_SECONDS:-60}
soak_seconds=${TARVEX_SOAK_SECONDS:-120}
rt_seconds=${TARVEX_RT_SESSION_SECONDS:-600}
threads_blocks=${TARVEX_THREADS_BLOCKS:-10000}
stages=${TARVEX_HARDENING_STAGES:-"asan fuzz tsan realtime soak"}
jobs=$(nproc 2>/dev/null || echo 2)

.ci/deps.sh clang libclang-rt-14-dev llvm

# Every finding stops the program with a report naming file and line.
ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

passed=0
failed=0
summary=""
note() { summary="$summary
  $1"; }
pass() { passed=$((passed + 1)); note "passed  $1"; }
fail() { failed=$((failed + 1)); note "FAILED  $1"; }
wants() { case " $stages " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
# Each stage's time, for the line at the end: a stage lasts until the next one begins.
times=""
current=""
stage_begin=$(date +%s)
stage() {
  now=$(date +%s)
  [ -n "$current" ] && times="$times, $current $((now - stage_begin)) s"
  current=$1 stage_begin=$now
  echo
  echo "==== hardening: $1 ===="
}
# The option when the caller sets it (test.sh does): warnings are errors.
werror=${TARVEX_WERROR:+-DTARVEX_WERROR=$TARVEX_WERROR}

# The native build serves the real-time session and the soak (test.sh has usually
# built it already, so this is quick).
if wants realtime || wants soak; then
  stage "native build"
  # shellcheck disable=SC2086
  cmake --preset x86_64 -DTARVEX_BUILD_TESTS=ON $werror >/dev/null
  cmake --build --preset x86_64 -j "$jobs" --target tarvex test_host tarvex-soak
fi

if wants asan || wants fuzz; then
  stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
  # shellcheck disable=SC2086
  cmake --preset asan $werror >/dev/null
  cmake --build --preset asan -j "$jobs"
fi

if wants asan; then
  stage "test suite under ASan and UBSan"
  if ctest --preset asan -j "$jobs"; then pass "test suite under ASan+UBSan"; else fail "test suite under ASan+UBSan"; fi
fi

# The soak runs on one core while the fuzzers, one process each, use the others: one at a
# time beside the soak, as many as there are cores once it is done. Each fuzzer has its
# own time either way, so running two at once only shortens the wait. A file marks each
# program's end (the shell cannot ask whether a child it has not waited for is done).
marks=build/asan/finished
rm -rf "$marks"
mkdir -p "$marks"
soak_log=build/x86_64/soak.log
soak_pid=""
if wants soak; then
  stage "soak (${soak_seconds} s, in the background) and fuzzing"
  (
    build/x86_64/tarvex-soak --seconds "$soak_seconds" >"$soak_log" 2>&1 &
    soak=$!
    trap 'kill "$soak" 2>/dev/null || true' TERM
    status=0
    wait "$soak" || status=$?
    echo "$status" >"$marks/soak"
  ) &
  soak_pid=$!
  trap 'kill "$soak_pid" 2>/dev/null || true' EXIT
fi

# fuzz TARGET: one libFuzzer target on its corpora; its verdict into $marks/fuzz_TARGET.
fuzz() {
  # New inputs go to a scratch corpus; the repository's seeds are only read.
  work=build/asan/fuzz-corpus/$1
  mkdir -p "$work"
  log=build/asan/fuzz-$1.log
  if build/asan/fuzz/fuzz_$1 -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$1-" \
      "$work" "fuzz/corpus/$1" >"$log" 2>&1; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "passed  fuzz_$1: $execs executions in $fuzz_seconds s" >"$marks/fuzz_$1"
  else
    echo "FAILED  fuzz_$1 (see $log and $artifacts)" >"$marks/fuzz_$1"
  fi
}
# busy: how many of the soak and the fuzzers started so far are still running.
busy() {
  count=0
  for program in $started_programs; do
    [ -f "$marks/$program" ] || count=$((count + 1))
  done
  echo "$count"
}

if wants fuzz; then
  [ -n "$soak_pid" ] || stage "fuzzing"
  artifacts=build/asan/fuzz-artifacts
  mkdir -p "$artifacts"
  started_programs=""
  [ -n "$soak_pid" ] && started_programs=soak
  targets="chunk dispatcher audio lv2"
  for target in $targets; do
    while [ "$(busy)" -ge "$jobs" ]; do sleep 1; done
    echo "fuzz_$target (${fuzz_seconds} s) starts"
    fuzz "$target" &
    started_programs="$started_programs fuzz_$target"
  done
  for target in $targets; do
    while [ ! -f "$marks/fuzz_$target" ]; do sleep 1; done
    result=$(cat "$marks/fuzz_$target")
    case $result in
      passed*) pass "${result#passed  }" ;;
      *)
        tail -n 40 "build/asan/fuzz-$target.log"
        fail "${result#FAILED  }"
        ;;
    esac
    echo "$result"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "build/asan/fuzz-$target.log" || true
  done
fi

if [ -n "$soak_pid" ]; then
  stage "soak result"
  wait "$soak_pid" || true
  if [ "$(cat "$marks/soak" 2>/dev/null)" = 0 ]; then
    pass "soak: $(grep '^soak: [0-9]' "$soak_log" | tail -n 1 | sed 's/^soak: //')"
  else
    fail "soak (see $soak_log)"
  fi
  tail -n 3 "$soak_log"
fi

if wants tsan; then
  stage "ThreadSanitizer: one thread renders while others automate, change programs and state"
  # shellcheck disable=SC2086
  cmake --preset tsan $werror >/dev/null
  cmake --build --preset tsan -j "$jobs"
  if TARVEX_THREADS_BLOCKS=$threads_blocks build/tsan/tests/test_host \
      --gtest_filter='TarvexThreads.*'; then
    pass "ThreadSanitizer: $threads_blocks blocks against three host threads"
  else
    fail "ThreadSanitizer threaded host test"
  fi
fi

if wants realtime; then
  stage "real-time safety: allocations and locks on the audio thread"
  log=build/x86_64/realtime.log
  if TARVEX_RT_SESSION_SECONDS=$rt_seconds build/x86_64/tests/test_host \
      --gtest_filter='TarvexRealtimeSession.*' >"$log" 2>&1; then
    pass "real-time session: $(sed -n 's/^\[realtime\] //p' "$log")"
  else
    cat "$log"
    fail "real-time session"
  fi
  grep '^\[realtime\]' "$log" || true
fi

stage "done"
echo
echo "==== hardening summary ====$summary"
echo "hardening stage times:${times#,}"
echo "hardening: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
