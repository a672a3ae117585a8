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

} // namespace paramtest
