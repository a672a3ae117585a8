// An LV2 instrument through our lilv host library: found in a bundle or the LV2 path,
// checked before its code is loaded, and driven the way Linux hosts drive it. Its
// parameters are its control inputs in their plain units, its programs its presets (by
// label), and its state the one chunk its state extension stores. Its presets are read
// when it is opened, so that a program change on the audio thread only writes values and
// calls the plug-in's restore; a new sample rate makes a new instance of the plug-in.
#pragma once

#include "lv2host/Lv2Plugin.h"
#include "tools/common/Instrument.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tools {

class Lv2Instrument final : public Instrument {
  public:
    // `shownAs` is the name the messages use. Throws InputError naming the cause.
    Lv2Instrument(const lv2host::Location& where, const std::string& shownAs, double sampleRate,
                  std::int32_t maxBlockFrames);

    lv2host::Lv2Plugin& plugin() { return *plugin_; }
    const char* format() const override { return "LV2"; }
    int channels() const override;

    std::int32_t numParameters() override;
    std::string parameterName(std::int32_t index) override;
    std::string parameterAlias(std::int32_t index) override;
    std::string parameterDisplay(std::int32_t index) override;
    std::string parameterLabel(std::int32_t index) override;
    ParamInfo describe(std::int32_t index) override;
    bool setParameterText(std::int32_t index, const std::string& text) override;
    using Instrument::setParameterText;
    int atRangeEnd(std::int32_t index) override;
    float heldValue(std::int32_t index) override;
    void restoreHeldValue(std::int32_t index, float held) override;
    float position(std::int32_t index) override;
    void setPosition(std::int32_t index, float position) override;

    std::vector<std::string> programNames() override;
    std::int32_t numPrograms() override { return std::int32_t(presets_.size()); }
    std::int32_t currentProgram() override { return currentProgram_.load(); }
    void setProgram(std::int32_t program) override;

    std::vector<std::uint8_t> stateChunk() override;
    void loadStateChunk(const std::vector<std::uint8_t>& chunk, const std::string& source) override;

    void start(double sampleRate, std::int32_t maxBlockFrames) override;
    std::int32_t maxBlockFrames() override;
    bool follow(double sampleRate, std::int32_t blockFrames) override;
    void restart(double sampleRate) override;
    void process(std::int32_t frames, std::int64_t blockStart,
                 std::span<const FrameMidi> events) override;
    std::span<const float> output(int channel) override;
    void stop() override;

  private:
    const lv2host::ControlInfo& control(std::int32_t index) const;
    // The one property the state extension stores, as it stores it now.
    lv2host::StateProperty chunkProperty();

    std::unique_ptr<lv2host::Lv2Plugin> plugin_;
    std::atomic<double> sampleRate_;
    std::vector<lv2host::PresetInfo> presets_; // by label
    std::vector<std::size_t> prepared_;        // per program: the plug-in's prepared preset
    std::vector<std::uint32_t> controlPorts_;  // per parameter: its port
    std::atomic<std::int32_t> currentProgram_{-1};
    bool running_ = false;
    // The state is saved from another thread than the one that loads it or restarts the
    // plug-in; never taken on the audio thread.
    std::mutex stateMutex_;
};

} // namespace tools
