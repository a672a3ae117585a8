// One LV2 plug-in instance loaded through lilv the way Linux hosts load it: the bundle
// read into a lilv world, presets and state through lilv's own state code, ports
// connected to buffers owned here, and MIDI and transport written into the atom input
// sequence of each run.
#pragma once

#include "lv2host/UridMap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv2host {

// A bundle or plug-in that cannot be loaded or used as asked; the message names it.
struct Lv2Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PresetInfo {
    std::string uri;
    std::string label;
};

// The transport as an LV2 host announces it in a time:Position object.
struct Transport {
    float speed = 1.0f; // 0 stopped, 1 playing
    float beatsPerMinute = 120.0f;
    std::int64_t bar = 0;
    float barBeat = 0.0f;
    float beatsPerBar = 4.0f;
    std::int32_t beatUnit = 4;
    std::int64_t frame = 0;
};

// Where the plug-in is: a bundle folder, a URI, or both. Without a bundle the URI is
// looked up in the LV2 path as hosts do (LV2_PATH, else lilv's default folders); without
// a URI the bundle must hold exactly one plug-in.
struct Location {
    std::string bundle;
    std::string uri;
};

// What lilv reads about a plug-in before any of its code runs.
struct Summary {
    std::string uri;
    std::string name;
    std::string libraryPath; // the binary lilv is about to open
    bool takesMidi = false;  // an atom input that supports midi:MidiEvent
    std::uint32_t audioOutputs = 0;
};

// A control input as the plug-in describes it, for a host's generic controls.
struct ControlInfo {
    std::string symbol;
    std::string name;
    std::string unit; // the unit's symbol ("ms", "%"); empty when it has none
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    bool toggled = false, integer = false, enumeration = false, notAutomatic = false;
    bool logarithmic = false; // a knob over it moves in equal ratios, not equal steps
    std::vector<std::pair<float, std::string>> scalePoints; // by value
};

// One property of the plug-in's state as its state extension stores it.
struct StateProperty {
    std::string key;
    std::string type;
    std::vector<std::uint8_t> value;
    std::uint32_t flags = 0;
};

class Lv2Plugin {
  public:
    static constexpr std::size_t kDefaultSequenceBytes = 64 * 1024;

    // Reads the bundle folder and instantiates the plug-in `uri` at sampleRate, with
    // buffers for blocks of up to maxBlockFrames. Throws Lv2Error.
    Lv2Plugin(const std::string& bundlePath, const std::string& uri, double sampleRate,
              std::uint32_t maxBlockFrames = 4096,
              std::size_t sequenceBytes = kDefaultSequenceBytes);
    // Finds the plug-in at `where`, lets `check` look at it (and throw) before its code is
    // loaded, then instantiates it. Throws Lv2Error naming what is missing.
    using Check = std::function<void(const Summary&)>;
    Lv2Plugin(const Location& where, double sampleRate, std::uint32_t maxBlockFrames,
              const Check& check, std::size_t sequenceBytes = kDefaultSequenceBytes);
    ~Lv2Plugin();

    const Summary& summary() const { return summary_; }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    // ---- Ports ----
    std::uint32_t numPorts() const { return static_cast<std::uint32_t>(ports_.size()); }
    // -1 when the plug-in has no port with this symbol.
    std::int32_t portIndex(const std::string& symbol) const;
    std::vector<std::string> controlInputSymbols() const;
    // Every control input in port order, with its range, properties and scale points.
    const std::vector<ControlInfo>& controlInputs() const { return controlInfo_; }
    // Sets a control input; throws Lv2Error for a symbol that is not one.
    void setControl(const std::string& symbol, float value);
    // A control port's value (input or output); throws Lv2Error for an unknown symbol.
    float control(const std::string& symbol) const;
    // A control port's value by port index, for a host's audio thread: no lookup, no
    // allocation, no checks (the index must be a control port's).
    float controlAt(std::uint32_t port) const { return ports_[port].value; }
    void setControlAt(std::uint32_t port, float value) { ports_[port].value = value; }
    // Connects a port to other memory (null included), as a misbehaving host might.
    void connectRaw(std::uint32_t index, void* data);
    // Connects every control port to its own buffer again, for hosts that connect the
    // ports only after a restore (disconnected first with connectRaw).
    void connectControls();

    // ---- Presets and state ----
    std::vector<PresetInfo> presets() const;
    // Applies a preset by URI or label through lilv, as hosts do. Throws Lv2Error.
    void applyPreset(const std::string& uriOrLabel);
    // Reads a preset (by URI) once, so that applying it later with applyPrepared()
    // neither reads the world nor allocates; returns its number for applyPrepared().
    // Throws Lv2Error when the preset cannot be read.
    std::size_t preparePreset(const std::string& uri);
    // Applies a prepared preset as lilv_state_restore() does: the plug-in's restore with
    // the preset's properties, then the preset's port values. Allocates nothing itself,
    // so it may run between two runs on the audio thread when the plug-in's own restore
    // is real-time safe. A number that was never prepared is ignored.
    void applyPrepared(std::size_t preset);
    // Makes the plug-in again at another rate: a new instance on the same port buffers,
    // active if the old one was. The plug-in's state is not carried over (see
    // saveProperties). Not while run() may be called.
    void reinstantiate(double sampleRate);
    // The whole state as lilv saves it in a session (Turtle), and back.
    std::string saveState();
    void restoreState(const std::string& turtle);
    // The state extension called directly, without lilv.
    LV2_State_Status saveProperties(std::vector<StateProperty>& properties);
    LV2_State_Status restoreProperties(const std::vector<StateProperty>& properties);

    // ---- Running ----
    void activate();
    void deactivate();
    // Adds to the input sequence of the next run; frames must not decrease. False when
    // the sequence is full.
    bool addMidi(std::int64_t frame, std::span<const std::uint8_t> bytes);
    bool addPosition(std::int64_t frame, const Transport& transport);
    // Any atom, for hosts that send what the plug-in does not expect.
    bool addAtom(std::int64_t frame, const char* typeUri, std::span<const std::uint8_t> body);
    // One run of `frames` (at most maxBlockFrames) with the sequence built since the
    // last run, which is then emptied.
    void run(std::uint32_t frames);
    std::span<const float> output(std::uint32_t channel) const;
    std::uint32_t maxBlockFrames() const { return maxBlockFrames_; }
    std::uint32_t numAudioOutputs() const { return static_cast<std::uint32_t>(audio_.size()); }

    UridMap& urids() { return urids_; }
    LilvInstance* instance() { return instance_; }

  private:
    enum class PortKind { ControlIn, ControlOut, AudioOut, AtomIn, Other };
    // A preset read once: lilv's state and the function lilv restores it through (which
    // looks the properties up in that state without allocating), and its port values.
    struct PreparedPreset {
        LilvState* state = nullptr;
        LV2_State_Retrieve_Function retrieve = nullptr;
        std::vector<std::pair<std::uint32_t, float>> values; // port index, value
    };
    struct Port {
        std::string symbol;
        PortKind kind = PortKind::Other;
        float value = 0.0f;
        std::int32_t audioChannel = -1;
    };

    static void setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                             std::uint32_t type);
    static const void* portValue(const char* symbol, void* self, std::uint32_t* size,
                                 std::uint32_t* type);
    void load(const Location& where, const Check& check, double sampleRate,
              std::size_t sequenceBytes);
    const LilvPlugin* findPlugin(const Location& where);
    void readSummary();
    void instantiate(double sampleRate);
    void readPorts(std::size_t sequenceBytes);
    void readControlInfo();
    void restore(const LilvState* state);
    void beginSequence();
    void connectPorts();
    Port& controlPort(const std::string& symbol);

    UridMap urids_;
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    bool active_ = false;
    LV2_URID midiEvent_ = 0; // mapped once: mapping allocates, and addMidi may not
    std::vector<PreparedPreset> prepared_;
    Summary summary_;
    std::vector<Port> ports_;
    std::vector<ControlInfo> controlInfo_;
    std::vector<std::vector<float>> audio_;
    std::vector<std::uint64_t> sequence_; // 64-bit words: atoms are 64-bit aligned
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame sequenceFrame_{};
    bool sequenceOpen_ = false;
    std::uint32_t maxBlockFrames_;
    std::int32_t maxBlockOption_;
    LV2_Options_Option options_[2]{};
    LV2_Feature mapFeature_{};
    LV2_Feature unmapFeature_{};
    LV2_Feature optionsFeature_{};
    LV2_Feature boundedFeature_{};
    const LV2_Feature* features_[5] = {};
};

} // namespace lv2host
