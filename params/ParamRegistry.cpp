// The parameter registry of mpc::Plugin: descriptors in index order, one stable
// normalized value cell per parameter, and the write path shared by host writes,
// text entry, programs and state loads.
#include "params/ParamMapping.h"
#include "params/ParameterSet.h"

#include <cmath>

namespace mpc {

// Construction only. The cell is made and the list reserved before anything is
// appended, so a failed allocation leaves params and paramValues the same length.
std::int32_t ParameterSet::addParameter(const ParamDescriptor& descriptor) {
    auto cell =
        std::make_unique<std::atomic<float>>(toNormalized(descriptor, descriptor.defaultValue));
    paramValues.reserve(paramValues.size() + 1);
    params.push_back(descriptor);
    paramValues.push_back(std::move(cell)); // cannot throw after the reserve
    return getParameterCount() - 1;
}

ParamDescriptor ParameterSet::makeChoiceParameter(std::string id, std::string name,
                                                  std::vector<std::string> labels,
                                                  std::int32_t defaultIndex) {
    ParamDescriptor d;
    d.kind = ParamKind::Choice;
    d.id = std::move(id);
    d.name = std::move(name);
    // The plain range is the index range, so the generic range, the mapping and the
    // host's integer range all agree with the label list.
    d.minValue = 0.0f;
    d.maxValue = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
    d.defaultValue = static_cast<float>(defaultIndex);
    d.choices = std::move(labels);
    return d;
}

// Any thread. Relaxed: each cell is an independent value, no ordering between cells.
float ParameterSet::getParameterNormalized(std::int32_t index) const {
    if (index < 0 || index >= getParameterCount()) return 0.0f;
    return paramValues[static_cast<std::size_t>(index)]->load(std::memory_order_relaxed);
}

// Any thread, the audio thread included: no allocation, no lock.
float ParameterSet::getParameterPlain(std::int32_t index) const {
    if (index < 0 || index >= getParameterCount()) return 0.0f;
    const auto k = static_cast<std::size_t>(index);
    return toPlain(params[k], paramValues[k]->load(std::memory_order_relaxed));
}

// A value that is not a number carries no intent: it is dropped before it can reach a
// cell, so no later display, chunk or choice index can see one. Infinities clamp.
void ParameterSet::setParameterNormalized(std::int32_t index, float value) {
    if (std::isnan(value)) return;
    storeNormalized(index, value);
}

void ParameterSet::setParameterPlain(std::int32_t index, float plain) {
    if (index < 0 || index >= getParameterCount() || std::isnan(plain)) return;
    storeNormalized(index, toNormalized(params[static_cast<std::size_t>(index)], plain));
}

// The common tail of every write: check, clamp, store, notify with the plain value of
// what was stored. Every write notifies, also when the value did not change.
void ParameterSet::storeNormalized(std::int32_t index, float normalized) {
    if (index < 0 || index >= getParameterCount() || std::isnan(normalized)) return;
    float stored = normalized > 1.0f ? 1.0f : (normalized < 0.0f ? 0.0f : normalized);
    // A subnormal value means 0 to every reader, and the audio thread's flush-to-zero
    // arithmetic already compares it equal to 0; storing a plain 0 (never -0) keeps a
    // cell's value the same in every floating-point mode.
    if (std::fpclassify(stored) == FP_SUBNORMAL || stored == 0.0f) stored = 0.0f;
    const auto k = static_cast<std::size_t>(index);
    paramValues[k]->store(stored, std::memory_order_relaxed);
    owner_.parameterStored(index, toPlain(params[k], stored));
}

} // namespace mpc
