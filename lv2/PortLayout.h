// The LV2 face of the instrument: its URIs and the order of its ports. Hosts store the
// plug-in URI, the port symbols (the parameter ids) and the preset URIs in their
// sessions, so none of these may change once released; new ports go at the end.
#pragma once

#include "framework/Plugin.h"

#include <array>
#include <cstdint>
#include <string>

namespace tarvexlv2 {

inline constexpr const char* kPluginUri = "urn:tarvex:bass-line";
// The state property holding the plug-in's state chunk (the same bytes the VST library
// hands its hosts).
inline constexpr const char* kStateChunkUri = "urn:tarvex:bass-line:state-chunk";
// A preset's URI is kPresetUriPrefix followed by its program's name in lower case,
// words joined by '-' ("squelch", "everybody-needs").
inline constexpr const char* kPresetUriPrefix = "urn:tarvex:bass-line:preset:";
// The state property a preset carries besides its port values: the number of its
// program (an atom:Int), so that applying the preset is the program change itself,
// voice reset included, and not only the values.
inline constexpr const char* kProgramUri = "urn:tarvex:bass-line:program";
inline constexpr const char* kBinaryName = "tarvex.so";

enum FixedPort : std::uint32_t {
    kPortMidiIn = 0,    // atom sequence: MIDI and the host's time:Position
    kPortAudioLeft = 1, // the voice
    kPortAudioRight = 2,
    kFirstControlPort = 3,
};

// Parameters with a control input, in port order: every sound control and the theme.
// The preset selector has none (the programs are LV2 presets instead).
inline constexpr std::array<const char*, 18> kControlInputIds = {
    "volume", "cutoff",   "reso",      "envmod",    "decay",     "accent",
    "tune",   "wave",     "drive",     "drivetype", "cutrange",  "bassboost",
    "slide",  "accsweep", "accthresh", "glideback", "drivetone", "theme"};
// Continuous parameters the engine reads as whole numbers (a velocity): hosts show them
// as integers, although a VST host may write any value in between.
inline constexpr std::array<const char*, 1> kWholeNumberInputIds = {"accthresh"};
// Parameters the plug-in itself writes, shown as control outputs after the inputs.
inline constexpr std::array<const char*, 2> kControlOutputIds = {"accentlight", "slidelight"};

inline constexpr std::uint32_t kNumControlInputs = kControlInputIds.size();
inline constexpr std::uint32_t kNumControlOutputs = kControlOutputIds.size();
inline constexpr std::uint32_t kFirstOutputControlPort = kFirstControlPort + kNumControlInputs;
inline constexpr std::uint32_t kNumPorts = kFirstOutputControlPort + kNumControlOutputs;

// Index of the parameter with this id, or -1.
std::int32_t findParameter(const mpc::Plugin& plugin, const std::string& id);

} // namespace tarvexlv2
