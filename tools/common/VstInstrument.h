// A VST 2.4 instrument through our host library: loaded, checked, and driven the way a
// DAW drives it.
#pragma once

#include "host/VstPlugin.h"
#include "tools/common/Instrument.h"

#include <cstdint>
#include <string>

namespace tools {

class VstInstrument final : public Instrument {
  public:
    // Loads the library and creates one instance; refuses a plug-in that is not an
    // instrument or has no audio output. Throws InputError naming the file.
    VstInstrument(const std::string& path, std::int32_t maxBlockFrames);

    vsthost::VstPlugin& plugin() { return plugin_; }
    const char* format() const override { return "VST 2.4"; }
    int channels() const override;

    std::int32_t numParameters() override { return plugin_.numParameters(); }
    std::string parameterName(std::int32_t index) override { return plugin_.parameterName(index); }
    std::string parameterDisplay(std::int32_t index) override {
        return plugin_.parameterDisplay(index);
    }
    std::string parameterLabel(std::int32_t index) override {
        return plugin_.parameterLabel(index);
    }
    ParamInfo describe(std::int32_t index) override;
    bool setParameterText(std::int32_t index, const std::string& text) override {
        return plugin_.setParameterText(index, text);
    }
    using Instrument::setParameterText;
    int atRangeEnd(std::int32_t index) override;
    float heldValue(std::int32_t index) override { return plugin_.parameter(index); }
    void restoreHeldValue(std::int32_t index, float held) override {
        plugin_.setParameter(index, held);
    }
    float position(std::int32_t index) override { return plugin_.parameter(index); }
    void setPosition(std::int32_t index, float position) override {
        plugin_.setParameter(index, position);
    }

    std::vector<std::string> programNames() override { return plugin_.programNames(); }
    std::int32_t numPrograms() override { return plugin_.numPrograms(); }
    std::int32_t currentProgram() override { return plugin_.program(); }
    void setProgram(std::int32_t program) override { plugin_.setProgram(program); }

    std::vector<std::uint8_t> stateChunk() override;
    void loadStateChunk(const std::vector<std::uint8_t>& chunk, const std::string& source) override;

    void start(double sampleRate, std::int32_t maxBlockFrames) override;
    std::int32_t maxBlockFrames() override { return plugin_.maxBlockFrames(); }
    bool follow(double sampleRate, std::int32_t blockFrames) override;
    void restart(double sampleRate) override { (void)follow(sampleRate, blockFrames_); }
    void process(std::int32_t frames, std::int64_t blockStart,
                 std::span<const FrameMidi> events) override;
    std::span<const float> output(int channel) override { return plugin_.output(channel); }
    void stop() override;

  private:
    // A library opened here because its entry point has the older name "main"; it must
    // outlive the plug-in, so it is declared first.
    struct LegacyLibrary {
        void* handle = nullptr;
        LegacyLibrary() = default;
        LegacyLibrary(const LegacyLibrary&) = delete;
        LegacyLibrary& operator=(const LegacyLibrary&) = delete;
        ~LegacyLibrary();
    };
    static vsthost::VstPlugin load(const std::string& path, std::int32_t maxBlockFrames,
                                   LegacyLibrary& legacy);

    LegacyLibrary legacy_;
    vsthost::VstPlugin plugin_;
    vsthost::MidiEvents events_{kMaxEventsPerBlock};
    double sampleRate_ = 0.0;
    std::int32_t blockFrames_ = 0;
};

} // namespace tools
