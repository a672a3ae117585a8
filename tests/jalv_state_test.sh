#!/bin/bash
# The LV2 bundle in Debian's jalv, headless under jackd's dummy driver: jalv restores a
# saved state before it connects the plug-in's ports, which then hold their defaults.
# A state folder holding only the plug-in's chunk (no port values) must still be the
# sound that plays: jalv's recording of a score equals tarvex-render's render of the same
# score with the same chunk through the same bundle, bit for bit, and differs from the
# render without it.
# Usage: jalv_state_test.sh BUNDLE_DIR TARVEX_RENDER JACK_PROBE
set -u
bundle=$1 render=$2 probe=$3

for tool in jackd jalv; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages jackd2, jalv)"
    exit 77
  fi
done

scratch=$(mktemp -d)
export JACK_DEFAULT_SERVER="tarvex-jalv-$$"
export JACK_NO_START_SERVER=1
jackd_pid="" jalv_pid="" feeder_pid=""
cleanup() {
  [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
  [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cd "$scratch"

jackd -S -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 64 >jackd.log 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
jack_lsp >/dev/null 2>&1 || { cat jackd.log; echo "FAIL: jackd did not start"; exit 1; }

# A sound far from the defaults, saved as the renderer saves it: the plug-in's chunk.
echo "C2" >one-note.txt
"$render" one-note.txt --plugin "$bundle" -p Squelch --param cutoff=23 --param "glide back=on" \
  --param decay=1900 --tail 0 -q -o one-note.wav --save-state chunk.bin || {
  echo "FAIL: tarvex-render could not save the state"; exit 1; }
mkdir state
cat >state/manifest.ttl <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ;
    lv2:appliesTo <urn:tarvex:bass-line> ;
    rdfs:seeAlso <state.ttl> .
TTL
cat >state/state.ttl <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
<> a pset:Preset ;
    lv2:appliesTo <urn:tarvex:bass-line> ;
    state:state [
        <urn:tarvex:bass-line:state-chunk> "$(base64 -w0 chunk.bin)"^^xsd:base64Binary
    ] .
TTL

# jalv's console reads commands until its input ends; an input that never ends keeps it.
mkfifo commands
sleep 3600 >commands &
feeder_pid=$!
LV2_PATH=$(dirname "$bundle") jalv -x -n jalv -l state <commands >jalv.out 2>&1 &
jalv_pid=$!
for _ in $(seq 100); do
  jack_lsp 2>/dev/null | grep -q '^jalv:out_right$' && break
  sleep 0.1
done
if ! jack_lsp 2>/dev/null | grep -q '^jalv:out_right$'; then
  cat jalv.out
  echo "FAIL: jalv did not bring up the plug-in's ports"
  exit 1
fi

# Notes with accents and slides, their tails ringing out.
cat >score.script <<'SCRIPT'
100 90 24 50
6000 80 24 00
6000 90 30 7f
12000 90 33 50
12100 80 30 00
18000 80 33 00
20000 90 1f 7f
30000 80 1f 00
SCRIPT
frames=60000
"$probe" play --script score.script --to jalv:midi_in --from jalv:out_left,jalv:out_right \
  --frames "$frames" --record jalv.raw --midi-file score.mid --freewheel yes || {
  cat jalv.out; echo "FAIL: jack-probe could not play through jalv"; exit 1; }

status=0
common=(-r 48000 -b 64 -f float --tail 1 -q --plugin "$bundle")
"$render" score.mid "${common[@]}" --load-state chunk.bin -o restored.wav || status=1
"$render" score.mid "${common[@]}" -o defaults.wav || status=1
if "$probe" compare jalv.raw restored.wav "$frames" >same.txt; then
  echo "ok   jalv plays the restored state: $(cat same.txt)"
else
  echo "FAIL jalv does not play the restored state: $(cat same.txt)"
  status=1
fi
if "$probe" compare jalv.raw defaults.wav "$frames" >differs.txt; then
  echo "FAIL the state made no difference: jalv plays the defaults"
  status=1
else
  echo "ok   the restored state is not the defaults' sound"
fi
exit $status
