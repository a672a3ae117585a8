// The LV2 face of the instrument: its URIs and the order of its ports. Hosts store the
// plug-in URI, the port symbols (the parameter ids) and the preset URIs in their
// sessions, so none of these may change once released. The control ports follow the
// parameters' port roles (see PortLayout).
#pragma once

#include "framework/Plugin.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The control ports after the fixed ones: a control input for every parameter whose
// descriptor gives it an input role, then a control output for every output role, each
// group in parameter index order. The order is the descriptors' own, so a plug-in adds
// parameters only at the end of its list (a new input still comes before the outputs
// and moves their indices; their symbols stay).
class PortLayout {
  public:
    // Construction only (allocates).
    explicit PortLayout(const mpc::ParameterSet& parameters);

    std::uint32_t inputCount() const { return static_cast<std::uint32_t>(inputs_.size()); }
    std::uint32_t outputCount() const { return static_cast<std::uint32_t>(outputs_.size()); }
    // The parameter behind control input or output i (the caller checks i).
    std::int32_t inputParameter(std::uint32_t i) const { return inputs_[i]; }
    std::int32_t outputParameter(std::uint32_t i) const { return outputs_[i]; }
    std::uint32_t firstOutputPort() const { return kFirstControlPort + inputCount(); }
    std::uint32_t portCount() const { return firstOutputPort() + outputCount(); }

  private:
    std::vector<std::int32_t> inputs_;
    std::vector<std::int32_t> outputs_;
};

// Index of the parameter with this id, or -1.
std::int32_t findParameter(const mpc::Plugin& plugin, const std::string& id);

} // namespace tarvexlv2
