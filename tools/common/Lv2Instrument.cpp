// An LV2 instrument addressed like a VST one: typed values become port values in the
// port's plain unit, programs are presets applied through lilv, and a state file is the
// chunk the plug-in's state extension stores, so that one file serves both formats.
#include "tools/common/Lv2Instrument.h"

#include "tools/common/InputError.h"
#include "tools/common/PluginFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <lv2/atom/atom.h>

namespace tools {
namespace {

// A number as a control shows it: at most two decimals, no trailing zeros.
std::string numberText(float value) {
    // "%.2f" then trailing zeros and point cut: 0.5 prints "0.50" and becomes "0.5"; 3 becomes
    // "3"; -0.001 prints "-0.00", becomes "-0", and is returned as "0".
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", double(value));
    std::string out = text;
    // "%.2f" prints a point for every finite value; texts with none, such as "inf" or "nan", are
    // left as they are.
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

// A value as the control shows it: "500 ms", "50%", or the bare number without a unit.
std::string withUnit(const std::string& number, const std::string& unit) {
    // A percent sign follows the number directly ("50%"); any other unit gets a space ("500 ms").
    if (unit.empty()) return number;
    return number + (unit == "%" ? "" : " ") + unit;
}

// An enumeration port without scale points has no labels to offer, so it is treated as a number.
bool isChoice(const lv2host::ControlInfo& c) {
    return c.enumeration && !c.scalePoints.empty();
}

// Bytes a channel message takes: program change and channel pressure have one data byte.
std::size_t messageLength(std::uint8_t status) {
    // The high nibble is the message kind: 0x93 gives 0x90, three bytes; 0xC5 gives 0xC0, two.
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

} // namespace

// The check lambda is handed to Lv2Plugin to judge the plug-in it found: no MIDI input or no audio
// output is refused, and the library file is checked. Lv2Error is turned into InputError so
// callers catch one type.
Lv2Instrument::Lv2Instrument(const lv2host::Location& where, const std::string& shownAs,
                             double sampleRate, std::int32_t maxBlockFrames)
    : Instrument(shownAs), sampleRate_(sampleRate) {
    const auto check = [&](const lv2host::Summary& found) {
        const std::string what = shownAs + (found.uri == shownAs ? "" : " (" + found.uri + ")");
        if (!found.takesMidi)
            throw InputError(what + ": is not an instrument: it has no MIDI input");
        if (found.audioOutputs == 0)
            throw InputError(what + ": is not an instrument: it has no audio output");
        checkPluginFile(found.libraryPath, found.libraryPath);
    };
    try {
        plugin_ = std::make_unique<lv2host::Lv2Plugin>(
            where, sampleRate, static_cast<std::uint32_t>(maxBlockFrames), check);
    } catch (const lv2host::Lv2Error& e) {
        throw InputError(e.what());
    }
    // Program numbers are positions in this list, sorted by folded label; stable_sort keeps labels
    // that fold alike in the order presets() gave them. prepared_ is filled in the same order, so
    // program i uses prepared_[i], and one preset that cannot be prepared fails the whole open.
    presets_ = plugin_->presets();
    std::stable_sort(presets_.begin(), presets_.end(), [](const auto& a, const auto& b) {
        return folded(a.label) < folded(b.label);
    });
    for (const lv2host::PresetInfo& preset : presets_) {
        try {
            prepared_.push_back(plugin_->preparePreset(preset.uri));
        } catch (const lv2host::Lv2Error& e) {
            throw InputError(shownAs + ": " + e.what());
        }
    }
    // Port indices are looked up once here, so heldValue and restoreHeldValue on the audio thread
    // go by index instead of by symbol.
    for (const lv2host::ControlInfo& c : plugin_->controlInputs())
        controlPorts_.push_back(std::uint32_t(plugin_->portIndex(c.symbol)));
}

// At most two channels are written; the constructor already refused a plug-in with no audio
// output.
int Lv2Instrument::channels() const {
    return static_cast<int>(std::min<std::uint32_t>(2, plugin_->numAudioOutputs()));
}

// at() throws std::out_of_range for an index outside the control inputs.
const lv2host::ControlInfo& Lv2Instrument::control(std::int32_t index) const {
    return plugin_->controlInputs().at(static_cast<std::size_t>(index));
}

std::int32_t Lv2Instrument::numParameters() {
    return static_cast<std::int32_t>(plugin_->controlInputs().size());
}

std::string Lv2Instrument::parameterName(std::int32_t index) {
    return control(index).name;
}

std::string Lv2Instrument::parameterAlias(std::int32_t index) {
    return control(index).symbol;
}

std::string Lv2Instrument::parameterLabel(std::int32_t index) {
    return control(index).unit;
}

// The value is clamped into the port's range before it is shown. A toggle reads "On" above 0. A
// choice shows the scale point closest to the value, the first one on a tie. An integer port is
// rounded: 2.6 shows as "3".
std::string Lv2Instrument::parameterDisplay(std::int32_t index) {
    const lv2host::ControlInfo& c = control(index);
    const float value = plugin_->control(c.symbol);
    // A loaded state sets the plug-in's values without telling the host what they are.
    if (std::isnan(value)) return "(as the state set it)";
    const float held = std::clamp(value, c.minimum, c.maximum);
    if (c.toggled) return held > 0.0f ? "On" : "Off";
    if (isChoice(c)) {
        const auto nearest = std::min_element(
            c.scalePoints.begin(), c.scalePoints.end(), [held](const auto& a, const auto& b) {
                return std::fabs(a.first - held) < std::fabs(b.first - held);
            });
        return nearest->second;
    }
    return withUnit(numberText(c.integer ? std::round(held) : held), c.unit);
}

// A refusal still comes with the kind filled in. A toggle is checked before a choice, so a port
// that is both reads as a toggle.
ParamInfo Lv2Instrument::describe(std::int32_t index) {
    const lv2host::ControlInfo& c = control(index);
    ParamInfo info;
    if (c.notAutomatic)
        info.refusal = c.name + " does not shape the sound (the plug-in marks it as not "
                                "automatable)";
    if (c.toggled) {
        info.kind = ParamInfo::Kind::Toggle;
    } else if (isChoice(c)) {
        info.kind = ParamInfo::Kind::Choice;
        for (const auto& point : c.scalePoints)
            info.choices.push_back(point.second);
    } else {
        info.lowest = withUnit(numberText(c.minimum), c.unit);
        info.highest = withUnit(numberText(c.maximum), c.unit);
        info.wholeNumbers = c.integer;
    }
    return info;
}

// A choice must match a label exactly, case included. A number goes through strtod, which skips
// leading spaces and stops at the first character it cannot read, then is clamped: "150 Hz" on a 0
// to 100 port sets 100. NaN is refused because clamping cannot place it.
bool Lv2Instrument::setParameterText(std::int32_t index, const std::string& text) {
    const lv2host::ControlInfo& c = control(index);
    if (isChoice(c)) {
        for (const auto& [value, label] : c.scalePoints)
            if (label == text) {
                plugin_->setControl(c.symbol, value);
                return true;
            }
        return false;
    }
    // A leading number, trailing text ignored ("75%", "-3 dB"), as a host's text entry.
    char* end = nullptr;
    const double typed = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || std::isnan(typed)) return false;
    float value = std::clamp(static_cast<float>(typed), c.minimum, c.maximum);
    // After clamping, a toggle becomes 1 for anything above 0, so "0.3" turns it on.
    if (c.toggled) value = value > 0.0f ? 1.0f : 0.0f;
    if (c.integer) value = std::round(value);
    plugin_->setControl(c.symbol, value);
    return true;
}

// NaN fails both comparisons, so an unknown value counts as inside the range (0).
int Lv2Instrument::atRangeEnd(std::int32_t index) {
    const lv2host::ControlInfo& c = control(index);
    const float value = plugin_->control(c.symbol);
    return value <= c.minimum ? -1 : value >= c.maximum ? 1 : 0;
}

float Lv2Instrument::heldValue(std::int32_t index) {
    return plugin_->controlAt(controlPorts_[std::size_t(index)]);
}

void Lv2Instrument::restoreHeldValue(std::int32_t index, float held) {
    plugin_->setControlAt(controlPorts_[std::size_t(index)], held);
}

// NaN, or a range with no width, is returned as it stands. A logarithmic port with a positive
// minimum maps in equal ratios: from 20 to 20000, the value 632.5 gives ln(31.6)/ln(1000), about
// 0.5. Other ports map linearly.
float Lv2Instrument::position(std::int32_t index) {
    const lv2host::ControlInfo& c = plugin_->controlInputs()[std::size_t(index)];
    const float value = heldValue(index);
    if (std::isnan(value) || !(c.maximum > c.minimum)) return value;
    const float held = std::clamp(value, c.minimum, c.maximum);
    if (c.logarithmic && c.minimum > 0.0f)
        return std::clamp(std::log(held / c.minimum) / std::log(c.maximum / c.minimum), 0.0f, 1.0f);
    return (held - c.minimum) / (c.maximum - c.minimum);
}

// The inverse of position(): on the same 20 to 20000 port, 0.5 gives 20·1000^0.5 ≈ 632.5. A toggle
// takes its maximum from 0.5 up, a choice snaps to the nearest scale point value, an integer is
// rounded, and the result is clamped again and written by port index. NaN leaves the port
// unchanged.
void Lv2Instrument::setPosition(std::int32_t index, float position) {
    const lv2host::ControlInfo& c = plugin_->controlInputs()[std::size_t(index)];
    if (std::isnan(position)) return;
    const float p = std::clamp(position, 0.0f, 1.0f);
    float value = c.logarithmic && c.minimum > 0.0f && c.maximum > c.minimum
                      ? c.minimum * std::pow(c.maximum / c.minimum, p)
                      : c.minimum + p * (c.maximum - c.minimum);
    if (c.toggled) value = p >= 0.5f ? c.maximum : c.minimum;
    if (isChoice(c)) {
        value = std::min_element(c.scalePoints.begin(), c.scalePoints.end(),
                                 [value](const auto& a, const auto& b) {
                                     return std::fabs(a.first - value) < std::fabs(b.first - value);
                                 })
                    ->first;
    } else if (c.integer) {
        value = std::round(value);
    }
    restoreHeldValue(index, std::clamp(value, c.minimum, c.maximum));
}

// A preset with no label is listed by its URI; the order is that of presets_, which is what
// program numbers count in.
std::vector<std::string> Lv2Instrument::programNames() {
    std::vector<std::string> names;
    for (const lv2host::PresetInfo& preset : presets_)
        names.push_back(preset.label.empty() ? preset.uri : preset.label);
    return names;
}

// What lilv_state_restore does with the preset, from what was read at the start: the
// plug-in's restore (for Tarvex, the program change itself), then the port values.
void Lv2Instrument::setProgram(std::int32_t program) {
    // Uses only what the constructor prepared, so nothing is read from files here; currentProgram_
    // is atomic because other threads read it.
    if (program < 0 || program >= numPrograms()) return;
    plugin_->applyPrepared(prepared_[std::size_t(program)]);
    currentProgram_.store(program);
}

// A thrown Lv2Error is taken to mean no state extension. State files hold exactly one property of
// the atom Chunk type; anything else is refused. Callers already hold stateMutex_, so this must
// not lock it.
lv2host::StateProperty Lv2Instrument::chunkProperty() {
    std::vector<lv2host::StateProperty> properties;
    LV2_State_Status status = LV2_STATE_ERR_NO_FEATURE;
    try {
        status = plugin_->saveProperties(properties);
    } catch (const lv2host::Lv2Error&) {
        throw InputError(name() + ": the plug-in has no state extension, so it has no state "
                                  "chunk to save or load");
    }
    if (status != LV2_STATE_SUCCESS)
        throw InputError(name() + ": the plug-in could not save its state");
    if (properties.size() != 1 || properties[0].type != LV2_ATOM__Chunk)
        throw InputError(name() + ": the plug-in stores its state as " +
                         std::to_string(properties.size()) +
                         " properties, not as one chunk; state files hold one chunk");
    return properties[0];
}

// An empty chunk counts as none.
std::vector<std::uint8_t> Lv2Instrument::stateChunk() {
    const std::lock_guard<std::mutex> lock(stateMutex_);
    std::vector<std::uint8_t> chunk = chunkProperty().value;
    if (chunk.empty()) throw InputError(name() + ": the plug-in gives no state chunk");
    return chunk;
}

void Lv2Instrument::loadStateChunk(const std::vector<std::uint8_t>& chunk,
                                   const std::string& source) {
    const std::lock_guard<std::mutex> lock(stateMutex_);
    // Saving first gives the property's key and type to reuse with the new bytes, and refuses a
    // plug-in without a single chunk before any port is touched.
    lv2host::StateProperty property = chunkProperty();
    property.value = chunk;
    // The host cannot read back the values the state sets. Its ports are left holding
    // no value, which the plug-in ignores, so the state's values stand until a port is
    // set, to whatever value, afterwards.
    for (const lv2host::ControlInfo& c : plugin_->controlInputs())
        plugin_->setControl(c.symbol, std::nanf(""));
    if (plugin_->restoreProperties({property}) != LV2_STATE_SUCCESS)
        throw InputError(source + ": the plug-in refused this state chunk");
    // The loaded state need not be any preset, so no program is current.
    currentProgram_ = -1;
}

void Lv2Instrument::start(double sampleRate, std::int32_t maxBlockFrames) {
    // The cast turns a negative size into a huge one, which is refused too. A different rate makes
    // a new instance before activation; running_ lets stop() deactivate only what was activated.
    if (static_cast<std::uint32_t>(maxBlockFrames) > plugin_->maxBlockFrames())
        throw InputError(name() + ": an LV2 plug-in plays blocks of at most the size it was "
                                  "made for");
    if (sampleRate != sampleRate_.load()) restart(sampleRate);
    plugin_->activate();
    running_ = true;
}

std::int32_t Lv2Instrument::maxBlockFrames() {
    return static_cast<std::int32_t>(plugin_->maxBlockFrames());
}

// Only the rate the instance was made for, and blocks up to its size. The acquire load pairs with
// the release store in restart().
bool Lv2Instrument::follow(double sampleRate, std::int32_t blockFrames) {
    return sampleRate == sampleRate_.load(std::memory_order_acquire) &&
           static_cast<std::uint32_t>(blockFrames) <= plugin_->maxBlockFrames();
}

// An LV2 plug-in learns its rate only when it is made: a new instance takes over the
// port buffers (the values the host holds) and the old one's saved state, which holds
// what the ports cannot tell (a loaded state's values, the program's extras).
void Lv2Instrument::restart(double sampleRate) {
    // The lock keeps stateChunk() on another thread from saving while the instance is replaced.
    // The state must be saved before reinstantiate, which discards the old instance; if the save
    // throws or fails, only the port values carry over.
    const std::lock_guard<std::mutex> lock(stateMutex_);
    std::vector<lv2host::StateProperty> properties;
    bool saved = false;
    try {
        saved = plugin_->saveProperties(properties) == LV2_STATE_SUCCESS;
    } catch (const lv2host::Lv2Error&) {
        // No state extension: the ports are all there is.
    }
    try {
        plugin_->reinstantiate(sampleRate);
    } catch (const lv2host::Lv2Error& e) {
        throw InputError(name() + ": " + e.what());
    }
    if (saved && plugin_->restoreProperties(properties) != LV2_STATE_SUCCESS)
        throw InputError(name() + ": the plug-in refused its own state at " +
                         std::to_string(long(sampleRate)) + " Hz");
    // Stored last, with release, so follow() sees the new rate only once the new instance holds
    // its state.
    sampleRate_.store(sampleRate, std::memory_order_release);
}

void Lv2Instrument::process(std::int32_t frames, std::int64_t blockStart,
                            std::span<const FrameMidi> events) {
    // Offsets are relative to the block: blockStart 1024 and frame 1030 give 6; an event due
    // before the block goes at 0. Three bytes are always filled, but for 0xC0 and 0xD0 only two
    // are passed on.
    for (const FrameMidi& m : events) {
        const std::int64_t offset = m.frame > blockStart ? m.frame - blockStart : 0;
        const std::uint8_t bytes[3] = {m.status, m.data1, m.data2};
        plugin_->addMidi(offset, {bytes, messageLength(m.status)});
    }
    // All the block's MIDI is queued before run().
    plugin_->run(static_cast<std::uint32_t>(frames));
}

std::span<const float> Lv2Instrument::output(int channel) {
    return plugin_->output(static_cast<std::uint32_t>(channel));
}

// Deactivates only after start() activated, so a second stop(), or a stop() without start(), does
// nothing.
void Lv2Instrument::stop() {
    if (running_) plugin_->deactivate();
    running_ = false;
}

} // namespace tools
