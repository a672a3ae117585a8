#!/bin/bash
# tarvex-jack against a real JACK server: jackd with its dummy driver (no sound card) at
# 48 kHz and 64-frame periods, under a server name of its own so that parallel runs do
# not meet. jack-probe plays scripted MIDI into tarvex-jack and records its outputs;
# each recording must equal, bit for bit, tarvex-render of the same notes or pattern at
# the same block size. Then the state file under kill -9, bad input, and a long varied
# session with the audio thread's allocations and waits counted.
#
# The server runs in synchronous mode (-S), and freewheels while a recording for a
# comparison is made, so that a late period on a busy machine loses no audio.
# The same again, shorter, through the LV2 bundle when one is given.
# Usage: jack_session_test.sh TARVEX_JACK RTCHECK TARVEX_RENDER JACK_PROBE [LV2_BUNDLE]
set -u
jack=$1 rtcheck=$2 render=$3 probe=$4 bundle=${5:-}
rt_seconds=${TARVEX_JACK_RT_SECONDS:-20}

if ! command -v jackd >/dev/null 2>&1; then
  echo "SKIP: jackd is not installed (Debian package jackd2)"
  exit 77
fi

scratch=$(mktemp -d)
export JACK_DEFAULT_SERVER="tarvex-test-$$"
export JACK_NO_START_SERVER=1
jackd_pid=""
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill -9 "$client_pid" 2>/dev/null
  [ -n "${editor_pid:-}" ] && kill "$editor_pid" 2>/dev/null
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

jackd -S -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 64 >"$scratch/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
if ! jack_lsp >/dev/null 2>&1; then
  cat "$scratch/jackd.log"
  echo "FAIL: jackd did not start"
  exit 1
fi

status=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; status=1; }
cd "$scratch"

# start_jack NAME ARGS...: tarvex-jack in the background, its output in NAME.out/.err.
start_jack() {
  local name=$1
  shift
  "$jack" "$@" >"$name.out" 2>"$name.err" &
  client_pid=$!
}
# stop_jack: SIGTERM, and tarvex-jack's exit status.
stop_jack() {
  kill -TERM "$client_pid" 2>/dev/null
  wait "$client_pid"
  local result=$?
  client_pid=""
  return $result
}
# play NAME FRAMES [PROBE OPTIONS]: NAME.script into tarvex-jack, NAME.raw recorded, with
# the server freewheeling meanwhile: no deadline, so no period is late or lost.
play() {
  local name=$1 frames=$2
  shift 2
  "$probe" play --script "$name.script" --to tarvex:midi_in --from tarvex:out_1,tarvex:out_2 \
    --frames "$frames" --record "$name.raw" --midi-file "$name.mid" --freewheel yes "$@"
}
# same NAME FRAMES REFERENCE.wav: the recording equals the reference bit for bit.
same() {
  if "$probe" compare "$1.raw" "$3" "$2" >"$1.compare"; then
    pass "$1: $(cat "$1.compare")"
  else
    fail "$1: $(cat "$1.compare")"
    sed 's/^/     tarvex-jack: /' "$1.err"
  fi
}
ref() { # ref INPUT OUTPUT [RENDER OPTIONS]
  local input=$1 output=$2
  shift 2
  "$render" "$input" -r 48000 -b 64 -f float --tail 3 -q -o "$output" "$@"
}

# ---- Live notes, found by --midi-from and --audio-to; garbage among them is dropped ----
cat >live.script <<'SCRIPT'
100 90 24 50
6000 80 24 00
9000 90 27 7f
14000 90 2b 50
15000 80 27 00
20000 80 2b 00
20010 30 40
20020 f4
20030 90 30
20040 f7
20050 90 30 40 50
20060 f0 01 02
24000 90 30 64
24031 e0 00 50
30000 80 30 00
30005 91 24 7f
30005 81 24 00
40000 90 1f 7f
52000 80 1f 00
SCRIPT
start_jack live --midi-from 'probe_out:.*' --audio-to 'probe_in:in_.*'
play live 96000 --connected-by-them yes
stop_jack || fail "live: tarvex-jack exited with status $?"
ref live.mid live.wav
same live 96000 live.wav
if grep -q "ignored 6 malformed MIDI message" live.err; then
  pass "malformed MIDI is counted in one warning"
else
  fail "malformed MIDI: no warning 'ignored 6 malformed MIDI message(s)': $(cat live.err)"
fi
grep -q "xruns" live.out && pass "xruns printed at exit: $(tail -n 1 live.out)" ||
  fail "no xrun count at exit: $(cat live.out)"

# ---- Controllers, a program change and the state file they leave ----
cat >controls.script <<'SCRIPT'
0 c0 03
64 b0 4a 64
128 b0 47 14
192 b0 4c 7f
256 b0 07 5a
24000 90 24 7f
27000 90 30 50
30000 80 24 00
33000 80 30 00
36000 90 27 50
40000 80 27 00
SCRIPT
start_jack controls --state controls.state --save-after 0.3
play controls 96000
sleep 1.5
if [ -s controls.state ]; then pass "state saved after the quiet time"; else fail "no state saved 1.5 s after the last change"; fi
stop_jack || fail "controls: tarvex-jack exited with status $?"
ref controls.mid controls.wav --load-state controls.state
same controls 96000 controls.wav
ref controls.mid defaults.wav
if "$probe" compare controls.raw defaults.wav 96000 >/dev/null; then
  fail "controllers and program change made no difference to the sound"
else
  pass "controllers and program change are heard"
fi

# ---- Sound slots: stored with the store controller held, recalled by program change ----
# Cutoff and resonance set, then CC 85 held and program 7 stores slot 1; the sound is
# changed again and program 7 brings slot 1 back: the notes after it sound like the state
# saved at the store.
printf '0 b0 4a 14\n64 b0 47 6e\n128 b0 55 7f\n192 c0 07\n256 b0 55 00\n' >slot_store.script
printf '0 b0 4a 7f\n64 b0 47 00\n128 c0 07\n' >slot_recall.script
printf '0 90 24 7f\n9000 80 24 00\n12000 90 2b 50\n20000 80 2b 00\n' >slot_notes.script
start_jack slots --state slots.state --save-after 0.2
play slot_store 4800
sleep 1
cp slots.state slot1.state
if [ -s slots.state.slot1 ] && grep -q "sound saved into slot 1 (program 7" slots.err; then
  pass "slots: slot 1 stored from MIDI, beside the state"
else
  fail "slots: no slot 1 after CC 85 and program 7: $(cat slots.err)"
fi
play slot_recall 4800
play slot_notes 48000
stop_jack || fail "slots: tarvex-jack exited with status $?"
ref slot_notes.mid slot_notes.wav --load-state slot1.state
same slot_notes 48000 slot_notes.wav
if "$jack" --state slots.state --list-programs 2>/dev/null | grep -q "^  7   slot 1 (slots.state.slot1)"; then
  pass "slots: --list-programs lists slot 1 as program 7"
else
  fail "slots: --list-programs does not list slot 1"
fi
head -c 40 slots.state.slot1 >cutslot.state.slot1
one_line_status=0
"$jack" --state cutslot.state --list-programs >/dev/null 2>cutslot.err || one_line_status=$?
if grep -q "cutslot.state.slot1:[0-9]*: .*(the slot is not loaded)" cutslot.err && [ $one_line_status = 0 ]; then
  pass "slots: a cut-short slot is refused with its file name, the rest starts"
else
  fail "slots: cut-short slot: status $one_line_status, $(cat cutslot.err)"
fi

# ---- A damaged state file: reported, kept as .bad, defaults used, replaced at exit ----
printf 'MPCP\002\000\000\000 not a state at all' >damaged.state
cp damaged.state damaged.copy
cp live.script damaged.script
start_jack damaged --state damaged.state
play damaged 96000
stop_jack || fail "damaged: tarvex-jack exited with status $?"
if [ "$(grep -c "damaged.state" damaged.err)" -eq 1 ] && grep -q "damaged.state.bad" damaged.err; then
  pass "damaged state reported in one line: $(grep damaged.state damaged.err)"
else
  fail "damaged state: expected one line naming damaged.state.bad, got: $(cat damaged.err)"
fi
cmp -s damaged.copy damaged.state.bad && pass "damaged state kept as .bad" || fail "damaged state not kept as .bad"
same damaged 96000 live.wav
"$render" live.mid --load-state damaged.state --tail 0 -q -o check.wav &&
  pass "state saved at exit loads" || fail "the state saved at exit does not load"

# ---- The sequencer on its own clock, started by MIDI start, stopped by MIDI stop ----
cat >line.txt <<'PATTERN'
tempo 240
C2 C2:A D#2:S F2 | G2 . C3:AS C2 | Bb1 - C2:S C2 | G1 D#2:A . C2:S
PATTERN
{ cat line.txt; echo "repeat 2"; } >line-twice.txt
printf '0 fa\n72000 fc\n' >internal.script
start_jack internal --pattern line.txt --wait-for-start
play internal 72000
stop_jack || fail "internal: tarvex-jack exited with status $?"
ref line-twice.txt internal.wav
same internal 72000 internal.wav

# --tempo replaces the pattern's tempo
sed 's/^tempo 240/tempo 160/' line-twice.txt >line-160.txt
printf '0 fa\n108000 fc\n' >tempo.script
start_jack tempo --pattern line.txt --wait-for-start --tempo 160
play tempo 108000
stop_jack || fail "tempo: tarvex-jack exited with status $?"
ref line-160.txt tempo.wav
same tempo 108000 tempo.wav

# ---- Following MIDI clock: start, a tempo change, stop releasing the sliding note ----
cat >two-bars.txt <<'PATTERN'
tempo 120
C2 C2:A D#2:S F2 | G2 . C3:AS C2 | Bb1 - C2:S C2 | G1 D#2:A . C2
tempo 150
C2:A . G2:S C2 | D#2 F2:A - C2 | G1:S C2 C3:A . | Bb1 C2:A G1 C2:S
PATTERN
printf '0 fa\nticks 0 1000 96\nticks 96000 800 96\n172800 fc\n' >clock.script
start_jack clock --pattern two-bars.txt --clock midi
play clock 220800
stop_jack || fail "clock: tarvex-jack exited with status $?"
ref two-bars.txt clock.wav
same clock 220800 clock.wav

# Song position to bar 2, then continue
sed -n '3,4p' two-bars.txt >bar-two.txt
printf '0 f2 10 00\n0 fb\nticks 0 800 96\n76800 fc\n' >position.script
start_jack position --pattern two-bars.txt --clock midi
play position 100800
stop_jack || fail "position: tarvex-jack exited with status $?"
ref bar-two.txt position.wav
same position 100800 position.wav

# Stop, a pause, continue where it stopped
{ sed -n '1,2p' two-bars.txt; echo ". . . . . . . . . . . . . . . ."; sed -n '3,5p' two-bars.txt; } >paused.txt
printf '0 fa\nticks 0 1000 96\n96000 fc\n192000 fb\nticks 192000 1000 96\n288000 fc\n' >pause.script
sed -i 's/^tempo 150/tempo 120/' paused.txt
start_jack pause --pattern two-bars.txt --clock midi
play pause 300000
stop_jack || fail "pause: tarvex-jack exited with status $?"
ref paused.txt pause.wav
same pause 300000 pause.wav

# A clock that stops arriving: the held note is released four ticks after the last one
printf 'tempo 120\nC2 - - - - - - - - - - - - - - -\n' >held.txt
printf '0 fa\nticks 0 1000 30\n' >lost.script
printf '0 90 24 50\n33000 80 24 00\n' >lost-ref.script
"$probe" midifile lost-ref.script lost-ref.mid
start_jack lost --pattern held.txt --clock midi
play lost 72000
stop_jack || fail "lost: tarvex-jack exited with status $?"
ref lost-ref.mid lost.wav
same lost 72000 lost.wav

# ---- Pattern switches at the next bar: by program change, then by note, on channel 16 ----
printf 'tempo 240\nC2 . C2:A . | C2 . C2 D#2 | C2 . C2:A . | G1 . Bb1 .\n' >a.txt
printf 'tempo 240\nG2 G2:S G2 . | F2:A . D#2 . | G2 G2:S G2 . | C3:A . Bb2 .\n' >b.txt
{ cat a.txt; tail -n 1 b.txt; tail -n 1 a.txt; } >aba.txt
printf '0 fa\n30000 cf 01\n60000 9f 24 64\n60100 8f 24 00\n144000 fc\n' >switch.script
start_jack switch --pattern a.txt --pattern b.txt --wait-for-start
play switch 144000
stop_jack || fail "switch: tarvex-jack exited with status $?"
ref aba.txt switch.wav
same switch 144000 switch.wav

# ---- Bad input: one line, and a non-zero status where nothing can be played ----
printf 'tempo 120\nC2 X9 .\n' >broken.txt
printf 'no state' >foreign.state
one_line() { # one_line NAME EXPECTED_STATUS TEXT ARGS...
  local name=$1 expected=$2 text=$3
  shift 3
  "$jack" "$@" >bad.out 2>bad.err
  local result=$?
  if [ "$result" -eq "$expected" ] && [ "$(wc -l <bad.err)" -eq 1 ] && grep -qF -- "$text" bad.err; then
    pass "$name: $(cat bad.err)"
  else
    fail "$name: status $result (expected $expected), said: $(cat bad.err)"
  fi
}
# Status 2: the command line is wrong; 3: a file it names cannot be used; 1: no server.
mkdir -p folder.txt
cp foreign.state readonly.state
chmod 0444 readonly.state
long_name=$(printf 'x%.0s' $(seq 80))
while IFS='|' read -r name expected text args; do
  # shellcheck disable=SC2086 # the arguments are words
  eval "one_line \"\$name\" \"\$expected\" \"\$text\" $args"
done <<'CASES'
unknown option|2|unknown option '--bogus'|--bogus
controller out of range|2|outside 0 to 119|--cc 123=cutoff
unknown parameter for a controller|2|no parameter 'nosuch'|--cc 74=nosuch
unknown program|2|99|-p 99
unknown parameter|2|nosuch|--param nosuch=3
wrong program beside a saved state|2|99 is outside|--state controls.state -p 99
invalid port expression|2|--midi-from: '(' is not a valid regular expression|--midi-from '('
invalid audio port expression|2|--audio-to: '[' is not a valid regular expression|--audio-to '['
empty client name|2|--name needs a value, not an empty one|--name ''
too long client name|2|is longer than JACK's|--name $long_name
reset without a state|2|--reset-state: there is no --state|--reset-state
base note not a note|2|--base-note: 'H3' is not a note|--base-note H3
base note out of range|2|--base-note: 128 is outside 0 to 127|--base-note 128
key channel is the switch channel|2|--key-channel: channel 16 is the switch channel too|--key-channel 16
store controller out of range|2|--store-cc: 128 is outside 0 to 127|--store-cc 128
missing pattern|3|missing.txt: cannot open it|--pattern missing.txt
folder as a pattern|3|folder.txt: is a folder, not a file|--pattern folder.txt
broken pattern|3|broken.txt:2:4: unknown note 'X9'|--pattern broken.txt
missing state to load|3|nothing.state: cannot open it|--load-state nothing.state
foreign state to load|3|refused|--load-state foreign.state
state in a missing folder|3|missing/x.state: cannot create a file in missing|--state missing/x.state
read-only state|3|readonly.state: is read-only|--state readonly.state
no server|1|cannot connect to the JACK server|--server no-such-server-$$
panel port|2|--panel: 70000 is outside 1 to 65535|--panel 70000
panel address|2|has no address before ':'|--panel :8080
panel folder|3|holds no index.html|--panel 127.0.0.1:1 --panel-files .
CASES

# ---- The first note is heard whole: the clock starts once --audio-to has connected ----
# tarvex-jack starts first; the recorder appears later and records from the first period
# its inputs are connected in. The sound must start on a period boundary, equal to the
# renderer's from its frame 0, the same on both channels. tarvex-jack sees the connection
# from its main thread, a moment later; with the server freewheeling, that moment can be
# many periods on a loaded machine, so the recording runs until a second after the sound.
start_jack first --pattern line.txt --audio-to 'probe_in:in_.*'
sleep 1
"$probe" play --script /dev/null --to tarvex:midi_in --from tarvex:out_1,tarvex:out_2 \
  --frames 2880000 --after-sound 48000 --record first.raw --from-connection yes \
  --freewheel yes >/dev/null
stop_jack || fail "first: tarvex-jack exited with status $?"
ref line-twice.txt first.wav
if "$probe" compare-from-sound first.raw first.wav 48000 64 >first.compare 2>&1; then
  pass "first note: $(cat first.compare)"
else
  fail "first note: $(cat first.compare)"
fi

# ---- A period with more events than fit: counted, and the note-off still arrives ----
{
  echo "0 90 24 7f"
  for i in $(seq 1100); do printf '24000 b0 4a %x\n' $((i % 128)); done
  echo "24000 80 24 00"
} >flood.script
start_jack flood --midi-from 'probe_out:.*' --audio-to 'probe_in:in_.*'
play flood 48000 --connected-by-them yes >/dev/null
stop_jack || fail "flood: tarvex-jack exited with status $?"
# The last tenth of a second of both channels: below -60 dB, half a second after the
# note-off (a stuck note plays on at full level).
tail_peak=$(tail -c $((4800 * 8)) flood.raw | od -An -v -tf4 | tr -s ' ' '\n' |
  awk 'NF { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { printf "%g", m + 0 }')
if grep -q "dropped [0-9]* event(s)" flood.err && awk -v p="$tail_peak" 'BEGIN { exit !(p < 1e-3) }'; then
  pass "1100 events in one period: $(grep dropped flood.err), the note-off kept (tail peak $tail_peak)"
else
  fail "1100 events in one period: tail peak $tail_peak: $(cat flood.err)"
fi

# ---- The saved sound survives a restart with the README's command line ----
printf '0 b0 4a 10\n' >knob.script
start_jack knob --state knob.state -p 3 --save-after 0.2 --midi-from 'probe_out:.*' \
  --audio-to 'probe_in:in_.*'
play knob 4800 --connected-by-them yes >/dev/null
stop_jack || fail "knob: tarvex-jack exited with status $?"
cp knob.state knob.first
start_jack knob2 --state knob.state -p 3
sleep 1
stop_jack || fail "knob2: tarvex-jack exited with status $?"
if cmp -s knob.first knob.state && grep -q "the saved sound is kept" knob2.err; then
  pass "a saved state wins over -p: $(grep 'saved sound' knob2.err)"
else
  fail "a saved state was replaced by -p at start: $(cat knob2.err)"
fi
start_jack knob3 --state knob.state -p 3 --reset-state
sleep 1
stop_jack || fail "knob3: tarvex-jack exited with status $?"
cmp -s knob.first knob.state && fail "--reset-state kept the saved sound" ||
  pass "--reset-state starts from -p"

# ---- Saves: a failed one is an error, a link is followed, every stop signal saves ----
mkdir -p vanishing
start_jack vanish --state vanishing/x.state
sleep 1
rm -rf vanishing
stop_jack
result=$?
if [ "$result" -eq 1 ] && ! grep -q "state saved" vanish.out && grep -q "NOT saved" vanish.err; then
  pass "a failed save: status 1, not reported as saved"
else
  fail "a failed save: status $result, said: $(cat vanish.out vanish.err)"
fi
cp knob.first target.state
ln -sf target.state linked.state
start_jack linked --state linked.state --reset-state
sleep 1
stop_jack || fail "linked: tarvex-jack exited with status $?"
if [ -L linked.state ] && ! cmp -s knob.first target.state; then
  pass "a linked state: the link stays, its target is saved"
else
  fail "a linked state was replaced by a file, or its target not saved"
fi
for signal in HUP INT TERM; do
  rm -f "sig-$signal.state"
  # Started the way a script starts a background job: with SIGINT ignored.
  (trap '' INT; exec "$jack" --state "sig-$signal.state" >"sig-$signal.out" 2>"sig-$signal.err") &
  client_pid=$!
  sleep 1
  kill -"$signal" "$client_pid"
  for _ in $(seq 50); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$client_pid" 2>/dev/null; then
    fail "SIG$signal did not stop tarvex-jack"
    kill -9 "$client_pid"
  fi
  wait "$client_pid"
  result=$?
  client_pid=""
  if [ "$result" -eq 0 ] && [ -s "sig-$signal.state" ]; then
    pass "SIG$signal saves and stops (status 0)"
  else
    fail "SIG$signal: status $result, state $(ls -l "sig-$signal.state" 2>&1)"
  fi
done

# ---- A server that comes late is waited for, for a bounded time ----
late="tarvex-late-$$"
start_jack late --server "$late" --wait-for-server 20
sleep 1
jackd -S -n "$late" -d dummy -r 48000 -p 64 >late-jackd.log 2>&1 &
late_pid=$!
for _ in $(seq 100); do grep -q playing late.out && break; sleep 0.1; done
if grep -q playing late.out && grep -q "waiting up to 20 s" late.err; then
  pass "waits for a late server: $(head -n 1 late.err)"
else
  fail "did not wait for a late server: $(cat late.out late.err)"
fi
stop_jack || fail "late: tarvex-jack exited with status $?"
kill "$late_pid" && wait "$late_pid" 2>/dev/null
begun=$(date +%s)
"$jack" --server "never-$$" --wait-for-server 1 >never.out 2>never.err
result=$?
took=$(($(date +%s) - begun))
if [ "$result" -eq 1 ] && [ "$took" -le 5 ] && grep -q "cannot connect" never.err; then
  pass "gives up after --wait-for-server with status 1"
else
  fail "no server within --wait-for-server: status $result after $took s: $(cat never.err)"
fi

# ---- The state file under kill -9 at random moments during saves: it always loads ----
awk 'BEGIN { for (f = 0; f < 1440000; f += 2400) printf "%d b0 4a %x\n", f, (f / 2400) % 128 }' >kill.script
"$probe" play --script kill.script --to tarvex:midi_in --from tarvex:out_1,tarvex:out_2 \
  --frames 1440000 --record /dev/null --connected-by-them yes --timeout 120 >/dev/null 2>&1 &
probe_pid=$!
printf 'C2\n' >tiny.txt
kills=0 caught=0 loads=0
for round in $(seq 15); do
  start_jack kill --state kill.state --save-after 0.01 --midi-from 'probe_out:.*' \
    --audio-to 'probe_in:in_.*'
  # Once it plays (a sanitized build starts slowly), somewhere in the next 0.7 s.
  for _ in $(seq 300); do
    grep -q playing kill.out && break
    sleep 0.05
  done
  sleep "0.$((RANDOM % 7))$((RANDOM % 10))"
  kill -9 "$client_pid"
  wait "$client_pid" 2>/dev/null
  client_pid=""
  kills=$((kills + 1))
  ls .kill.state.partial-* >/dev/null 2>&1 && caught=$((caught + 1))
  rm -f .kill.state.partial-*
  if [ -e kill.state ]; then
    if "$render" tiny.txt --load-state kill.state --tail 0 -q -o kill.wav 2>kill.render; then
      loads=$((loads + 1))
    else
      fail "kill -9, round $round: the state file does not load: $(cat kill.render)"
    fi
  elif [ "$loads" -gt 0 ]; then
    fail "kill -9, round $round: the state file is gone"
  fi
  if grep -q "damaged" kill.err; then fail "kill -9, round $round: $(cat kill.err)"; fi
done
kill "$probe_pid" 2>/dev/null
wait "$probe_pid" 2>/dev/null
[ "$loads" -gt 10 ] && pass "kill -9: the state loaded after $loads of $kills kills ($caught during a write)" ||
  fail "kill -9: the state loaded after only $loads of $kills kills"

# ---- The LV2 bundle: a pattern, a program, controllers and the state, as the VST ----
# The pattern's `set` lines are read by the LV2 plug-in's own text entry; the bits equal
# tarvex-render playing the bundle, and the VST library (the two formats sound alike).
# The state file it saves is the same chunk either format loads.
if [ -n "$bundle" ]; then
  cat >lv2line.txt <<'PATTERN'
tempo 240
C2 C2:A D#2:S F2 | G2 . C3:AS C2
set cutoff 20
set decay 1200
set wave Square
Bb1 - C2:S C2 | G1 D#2:A . C2:S
PATTERN
  { cat lv2line.txt; echo "repeat 2"; } >lv2line-twice.txt
  cp internal.script lv2_pattern.script
  start_jack lv2_pattern --plugin "$bundle" --pattern lv2line.txt --wait-for-start
  play lv2_pattern 72000
  stop_jack || fail "lv2_pattern: tarvex-jack exited with status $?"
  ref lv2line-twice.txt lv2_pattern.wav --plugin "$bundle"
  same lv2_pattern 72000 lv2_pattern.wav
  ref lv2line-twice.txt lv2_pattern_vst.wav
  if "$probe" compare lv2_pattern.raw lv2_pattern_vst.wav 72000 >lv2_vst.compare; then
    pass "lv2_pattern sounds as the VST library: $(cat lv2_vst.compare)"
  else
    fail "lv2_pattern differs from the VST library: $(cat lv2_vst.compare)"
  fi

  # Programs are numbered as --list-programs numbers them for the bundle.
  driven=$("$jack" --plugin "$bundle" --list-programs | awk '$NF == "Driven" { print $1 }')
  sed "s/^0 c0 03$/0 c0 $(printf %02x "$driven")/" controls.script >lv2_controls.script
  start_jack lv2_controls --plugin "$bundle" --state lv2.state
  play lv2_controls 48000
  stop_jack || fail "lv2_controls: tarvex-jack exited with status $?"
  ref lv2_controls.mid lv2_controls.wav --plugin "$bundle" --load-state lv2.state
  same lv2_controls 48000 lv2_controls.wav
  ref lv2_controls.mid lv2_controls_vst.wav --load-state lv2.state
  if "$probe" compare lv2_controls.raw lv2_controls_vst.wav 48000 >lv2_vst.compare; then
    pass "the LV2 state file loads into the VST library: $(cat lv2_vst.compare)"
  else
    fail "the LV2 state file in the VST library: $(cat lv2_vst.compare)"
  fi
  ref lv2_controls.mid lv2_defaults.wav --plugin "$bundle"
  if "$probe" compare lv2_controls.raw lv2_defaults.wav 48000 >/dev/null; then
    fail "lv2: the program change and controllers made no difference to the sound"
  fi
  # The saved state loads back at the next start (the notes alone now).
  grep -v ' c0 \| b0 ' lv2_controls.script >lv2_again.script
  start_jack lv2_again --plugin "$bundle" --state lv2.state
  play lv2_again 48000
  stop_jack || fail "lv2_again: tarvex-jack exited with status $?"
  same lv2_again 48000 lv2_controls.wav

  # In real time with the audio thread counted: notes, controllers, programs, a slot
  # stored and recalled, keys transposing the pattern.
  awk 'BEGIN {
    srand(5); print "0 fa"
    for (f = 0; f < 144000; f += 1200) {
      r = int(rand() * 10)
      if (r < 3) printf "%d 90 %x %x\n%d 80 %x 00\n", f, 30 + int(rand() * 30), 1 + int(rand() * 126), f + 600, 30 + int(rand() * 30)
      else if (r < 6) printf "%d b0 %s %x\n", f, substr("4a474b4c4d4e0705", 1 + 2 * int(rand() * 8), 2), int(rand() * 128)
      else if (r == 6) printf "%d c0 %x\n", f, int(rand() * 9)
      else if (r == 7) printf "%d b0 55 7f\n%d c0 08\n%d b0 55 00\n", f, f + 1, f + 2
      else if (r == 8) printf "%d 91 %x 64\n%d 81 %x 00\n", f, 40 + int(rand() * 16), f + 900, 40 + int(rand() * 16)
      else printf "%d e0 00 %x\n", f, int(rand() * 128)
    }
  }' >lv2_rt.script
  "$rtcheck" --plugin "$bundle" --pattern lv2line.txt --state lv2_rt.state --save-after 0.2 \
    --key-channel 2 >lv2_rt.out 2>lv2_rt.err &
  client_pid=$!
  "$probe" play --script lv2_rt.script --to tarvex:midi_in --from tarvex:out_1,tarvex:out_2 \
    --frames 144000 --record lv2_rt.raw --timeout 60
  sleep 0.3
  stop_jack
  result=$?
  if [ "$result" -eq 0 ] && grep -q "0 allocations, 0 lock or wait calls" lv2_rt.out &&
    grep -q "sound saved into slot 2" lv2_rt.err && [ -s lv2_rt.state ]; then
    pass "lv2 real-time session: a slot stored, $(grep 'real-time check' lv2_rt.out)"
  else
    fail "lv2 real-time session: status $result: $(cat lv2_rt.out lv2_rt.err)"
  fi
fi

# ---- A long varied session with the audio thread counted ----
# Besides live notes, controllers and pattern switches: keys on channel 2 transpose the
# pattern (with the pedal and restarts), program 7 recalls a sound slot and a store
# controller stores one, and the first pattern file is edited (once with a mistake)
# while it plays.
frames=$((rt_seconds * 48000))
cp slots.state.slot1 session.state.slot1
cp a.txt session_a.txt
awk -v n="$frames" 'BEGIN {
  srand(11); print "0 fa"
  for (f = 0; f < n; f += 1200) {
    r = int(rand() * 20)
    if (r < 6) printf "%d 90 %x %x\n%d 80 %x 00\n", f, 30 + int(rand() * 30), 1 + int(rand() * 126), f + 600, 30 + int(rand() * 30)
    else if (r < 12) printf "%d b0 %s %x\n", f, substr("4a474b4c4d4e0705", 1 + 2 * int(rand() * 8), 2), int(rand() * 128)
    else if (r == 12) printf "%d c0 %x\n", f, int(rand() * 7)
    else if (r == 13) printf "%d cf %x\n", f, int(rand() * 2)
    else if (r == 14) printf "%d 9f %x 64\n", f, 36 + int(rand() * 2)
    else if (r == 15) printf "%d %x %x\n", f, int(rand() * 128), int(rand() * 256)
    else if (r == 16) printf "%d f4\n", f
    else if (r == 17) printf "%d e0 00 %x\n", f, int(rand() * 128)
    else if (r == 18) {
      k = 40 + int(rand() * 16)
      printf "%d 91 %x 64\n%d 81 %x 00\n", f, k, f + 900, k
      if (rand() < 0.2) printf "%d b1 40 %x\n", f + 100, int(rand() * 2) * 127
      if (rand() < 0.1) printf "%d b1 66 7f\n", f + 200
    } else if (r == 19) {
      if (rand() < 0.2) printf "%d b0 55 7f\n%d c0 08\n%d b0 55 00\n", f, f + 1, f + 2
      else printf "%d c0 %x\n", f, 7 + int(rand() * 2)
    }
  }
  printf "bufsize %d 128\nbufsize %d 64\n", n / 3, 2 * n / 3
}' >session.script
"$rtcheck" --pattern session_a.txt --pattern b.txt --state session.state --save-after 0.2 \
  --key-channel 2 >session.out 2>session.err &
client_pid=$!
(
  for version in b.txt broken.txt a.txt b.txt; do
    sleep "$(awk -v s="$rt_seconds" 'BEGIN { print s / 5 }')"
    cp "$version" session_a.txt.new && mv session_a.txt.new session_a.txt
  done
) &
editor_pid=$!
# In real time, unlike the comparisons: the period size changes twice on the way.
"$probe" play --script session.script --to tarvex:midi_in --from tarvex:out_1,tarvex:out_2 \
  --frames "$frames" --record session.raw --timeout $((rt_seconds * 4 + 60))
wait "$editor_pid"
sleep 0.5
stop_jack
result=$?
if [ "$(grep -c "session_a.txt: reloaded" session.err)" -ge 3 ] &&
  grep -q "session_a.txt:2:4: unknown note 'X9'.*kept" session.err; then
  pass "real-time session: pattern edits reloaded, the broken one kept the old version"
else
  fail "real-time session: pattern reloads: $(grep session_a session.err)"
fi
if grep -q "sound saved into slot 2" session.err; then
  pass "real-time session: a slot stored from MIDI"
else
  fail "real-time session: no slot stored: $(cat session.err)"
fi
if [ "$result" -eq 0 ] && grep -q "0 allocations, 0 lock or wait calls" session.out; then
  pass "real-time session, $rt_seconds s: $(grep 'real-time check' session.out)"
else
  fail "real-time session: status $result: $(cat session.out session.err)"
fi
grep "stopped after" session.out | sed 's/^/     /'

exit $status
