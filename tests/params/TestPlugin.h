// A bare plug-in on the framework base class for registry tests: it records every
// notification and can put plug-in specific bytes into the state chunk.
#pragma once

#include "framework/Plugin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace paramtest {

struct Notification {
    std::int32_t index;
    float plain;
    bool operator==(const Notification&) const = default;
};

class RecordingPlugin : public mpc::Plugin {
  public:
    RecordingPlugin() { notifications.reserve(64); }

    void processBlock(const mpc::ProcessContext&) override {}
    void onParameterChanged(std::int32_t index, float plain) override {
        notifications.push_back({index, plain});
    }
    void writeExtraState(std::vector<std::uint8_t>& bytes) override {
        bytes.insert(bytes.end(), extraOut.begin(), extraOut.end());
    }
    void readExtraState(const std::uint8_t* data, std::uint32_t size) override {
        extraIn.assign(data, data + size);
        ++extraReads;
    }

    std::int32_t addLinear(const char* id, float minValue, float maxValue, float defaultValue) {
        mpc::ParamDescriptor d;
        d.id = id;
        d.name = id;
        d.minValue = minValue;
        d.maxValue = maxValue;
        d.defaultValue = defaultValue;
        return addParameter(d);
    }
    std::int32_t addChoice(const char* id, std::vector<std::string> labels, int defaultIndex) {
        return addParameter(makeChoiceParameter(id, id, std::move(labels), defaultIndex));
    }

    std::vector<float> normalizedValues() const {
        std::vector<float> v;
        for (std::int32_t k = 0; k < getParameterCount(); ++k)
            v.push_back(getParameterNormalized(k));
        return v;
    }

    std::vector<Notification> notifications;
    std::vector<std::uint8_t> extraOut;
    std::vector<std::uint8_t> extraIn;
    int extraReads = 0;
};

// A plug-in with a small instrument's parameters, one of each shape that the chunk and
// text rules tell apart: linear ranges on both sides of zero, a logarithmic one, a
// choice whose labels hold a space, and a toggle.
class ControlsPlugin : public RecordingPlugin {
  public:
    enum Index : std::int32_t {
        kVolume,
        kCutoff,
        kReso,
        kTune,
        kDecay,
        kAccent,
        kDriveType,
        kProgram,
        kLight,
        kCount
    };

    ControlsPlugin() {
        addLinear("volume", -24, 6, 0);
        addLinear("cutoff", 0, 100, 50);
        addLinear("reso", 0, 100, 50);
        addLinear("tune", -12, 12, 0);
        mpc::ParamDescriptor decay;
        decay.id = decay.name = "decay";
        decay.minValue = 100;
        decay.maxValue = 2500;
        decay.defaultValue = 500;
        decay.logarithmic = true;
        addParameter(decay);
        addLinear("accent", 0, 100, 50);
        addChoice("drivetype", {"Tube", "Fuzz", "Fold", "Clip"}, 1);
        addChoice("program", {"Init", "Squelch", "Rubber", "Driven", "Everybody Needs"}, 0);
        mpc::ParamDescriptor light;
        light.kind = mpc::ParamKind::Toggle;
        light.id = light.name = "light";
        addParameter(light);
    }
};

} // namespace paramtest
