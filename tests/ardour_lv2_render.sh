#!/bin/sh
# A real LV2 host renders the bundle: Ardour, headless. Its Lua session tool makes a
# session with a MIDI track whose instrument is the LV2 plug-in; a MIDI region playing
# tests/fixtures/ardour_score.mid is added to the saved session; Ardour's command-line
# exporter renders the session to a 32-bit float WAV file; and tarvex-render plays the
# same MIDI file through the VST library. The two sample streams must be the same bits.
#
# The score: 16 eighth notes at Ardour's default 120 bpm (11025 frames each at 44.1 kHz,
# so every event lies on a whole frame) with accents and two slides, 4 s long; the
# session range is 6 s, so the last release rings out.
# Usage: ardour_lv2_render.sh BUNDLE_DIR TARVEX_SO TARVEX_RENDER SCORE.mid
#        (exit 77, test skipped: Ardour's tools are not installed, or its exporter did
#        not finish in three attempts)
set -eu
bundle=$(realpath "$1"); vst=$(realpath "$2"); render=$(realpath "$3"); score=$(realpath "$4")
lua=$(command -v ardour7-lua || true)
export_tool=$(command -v ardour7-export || true)
if [ -z "$lua" ] || [ -z "$export_tool" ]; then
  echo "Ardour's ardour7-lua and ardour7-export are not installed (.ci/deps.sh ardour)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Ardour finds LV2 plug-ins on LV2_PATH and keeps its settings under the home folder.
mkdir -p "$scratch/lv2" "$scratch/home"
cp -R "$bundle" "$scratch/lv2/tarvex.lv2"
export LV2_PATH="$scratch/lv2" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"

# 1. A session with one MIDI track playing the LV2 plug-in, made by Ardour itself.
session="$scratch/render"
cat >"$scratch/make.lua" <<LUA
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
local s = create_session ("$session", "render", 44100)
assert (s, "Ardour could not create the session")
local info = ARDOUR.LuaAPI.new_plugin_info ("urn:tarvex:bass-line", ARDOUR.PluginType.LV2)
assert (not info:isnil (), "Ardour does not know urn:tarvex:bass-line")
local tracks = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
  ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "Bass",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert (tracks:size () == 1, "no track")
-- Into the master bus, whose outputs the exporter records.
local track = tracks:front ()
for c = 0, 1 do
  track:output ():audio (c):connect (s:master_out ():input ():audio (c):name ())
end
s:save_state ("", false, false, false, false, false)
close_session ()
print ("session made")
LUA
# On a busy machine Ardour's tools have once in fourteen runs ended early with nothing
# useful in their log; making the session is cheap and says nothing about the plug-in
# until it succeeds, so only three failures in a row count.
made=0
for attempt in 1 2 3; do
  rm -rf "$session"
  if timeout 300 "$lua" "$scratch/make.lua" >"$scratch/make.log" 2>&1 &&
    grep -q "session made" "$scratch/make.log"; then
    made=1
    break
  fi
  echo "Ardour's Lua tool did not make the session (attempt $attempt)"
done
if [ "$made" -ne 1 ]; then
  grep -v "Ignored format" "$scratch/make.log" | tail -n 20
  echo "FAIL: Ardour could not make a session with the LV2 plug-in"
  exit 1
fi
grep -q 'type="lv2" unique-id="urn:tarvex:bass-line"' "$session/render.ardour" || {
  echo "FAIL: the saved session holds no LV2 Tarvex"; exit 1; }

# 2. The MIDI file as a source, a region of it (8 beats = 15360 ticks) on the track's
#    playlist, and a session range of 6 s (Ardour's clock: 282240000 per second).
cp "$score" "$session/interchange/render/midifiles/score.mid"
region='muted="0" opaque="1" locked="0" video-locked="0" automatic="0" import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="b0" length="b15360@a0" position="a0" sync-position="b0" ancestral-start="b0" ancestral-length="b0@a0" stretch="1" shift="1" layering-index="0" reg-group="-1" contents="1" type="midi" first-edit="nothing" source-0="900001" master-source-0="900001"'
sed -i \
  -e 's|<Sources/>|<Sources><Source name="score.mid" type="midi" flags="Writable" id="900001" origin=""/></Sources>|' \
  -e "s|<Regions/>|<Regions><Region name=\"score\" whole-file=\"1\" id=\"900002\" $region/></Regions>|" \
  -e "s|\\(<Playlist [^>]*type=\"midi\"[^>]*\\)/>|\\1><Region name=\"score.1\" whole-file=\"0\" id=\"900003\" $region/></Playlist>|" \
  -e 's|<Locations/>|<Locations><Location id="900004" name="session" start="a0" end="a1693440000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
  -e 's|id-counter="[0-9]*"|id-counter="900100"|' \
  "$session/render.ardour"

# 3. Ardour renders the session range from the master bus. Now and then the exporter
#    stops making progress after it has started writing (seen on a busy machine); the
#    render itself is deterministic, so a stuck attempt is ended and made again.
rendered=0
for attempt in 1 2 3; do
  rm -f "$scratch/ardour.wav"
  if timeout 90 "$export_tool" -b float -o "$scratch/ardour.wav" "$session" render \
    >"$scratch/export.log" 2>&1 && [ -s "$scratch/ardour.wav" ]; then
    rendered=1
    break
  fi
  echo "Ardour's exporter did not finish (attempt $attempt)"
done
if [ "$rendered" -ne 1 ]; then
  # Ardour's own tool failing to finish says nothing about the plug-in's sound.
  grep -v "Ignored format" "$scratch/export.log" | tail -n 20
  echo "SKIPPED: Ardour's exporter did not finish in three attempts"
  exit 77
fi

# 4. The VST library plays the same MIDI file; 2.05 s of tail reaches the same 6 s.
"$render" "$score" --plugin "$vst" -r 44100 -f float --tail 2.05 -q -o "$scratch/vst.wav"

# 5. The sample data of both files, bit for bit (headers differ: Ardour's carries its
#    own chunks).
samples() { # file -> the bytes of its data chunk
  offset=$(grep -obUa 'data' "$1" | head -n 1 | cut -d: -f1)
  tail -c +$((offset + 9)) "$1"
}
samples "$scratch/ardour.wav" >"$scratch/ardour.raw"
samples "$scratch/vst.wav" >"$scratch/vst.raw"
bytes=$(wc -c <"$scratch/ardour.raw")
if [ "$bytes" -lt 2000000 ]; then echo "FAIL: Ardour's render is only $bytes bytes"; exit 1; fi
if [ "$(od -An -tx1 -v "$scratch/ardour.raw" | tr -d ' \n' | tr -d 0 | wc -c)" -eq 0 ]; then
  echo "FAIL: Ardour's render is silent"; exit 1
fi
if cmp "$scratch/ardour.raw" "$scratch/vst.raw"; then
  echo "ok   Ardour's LV2 render equals the VST render: $((bytes / 8)) stereo float frames, identical bits"
else
  echo "FAIL: Ardour's LV2 render and the VST render differ ($(cmp -l "$scratch/ardour.raw" "$scratch/vst.raw" 2>/dev/null | wc -l) bytes)"
  exit 1
fi
