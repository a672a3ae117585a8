// The parameters of one plug-in as a component: descriptors in index order, one stable
// value cell per parameter, the factory presets, the current program and the state
// chunk. The owner hears of every stored value and supplies its own chunk bytes and
// display texts through a ParamListener.
//
// Threads: any thread may read and write the cells (relaxed atomics, no lock, no
// allocation); registration happens while the owner is built; program changes and
// the state chunk are host-thread requests.
#pragma once

#include "params/ParamDescriptor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mpc {

// What a parameter set asks of the object that owns it.
class ParamListener {
  public:
    // After a value was stored, on the writer's thread, with the plain value stored.
    virtual void parameterStored(std::int32_t index, float plain) = 0;
    // The owner's own display text of a plain value; false means the default format.
    virtual bool displayText(std::int32_t index, std::string& text, float plain) = 0;
    // The owner's bytes at the end of the state chunk, written and read back.
    virtual void writeExtraState(std::vector<std::uint8_t>& bytes) = 0;
    virtual void readExtraState(const std::uint8_t* data, std::uint32_t size) = 0;

  protected:
    ~ParamListener() = default;
};

class ParameterSet {
  public:
    explicit ParameterSet(ParamListener& owner) : owner_(owner) {}
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    // ---- Registry (params/ParamRegistry.cpp) ----

    // Construction only; returns the new parameter's index.
    std::int32_t addParameter(const ParamDescriptor& descriptor);
    static ParamDescriptor makeChoiceParameter(std::string id, std::string name,
                                               std::vector<std::string> labels,
                                               std::int32_t defaultIndex);
    std::int32_t getParameterCount() const { return static_cast<std::int32_t>(params.size()); }
    // The descriptor of a valid index (the caller checks it).
    const ParamDescriptor& descriptor(std::int32_t index) const {
        return params[static_cast<std::size_t>(index)];
    }
    // The address of a cell never changes while the set lives.
    const std::atomic<float>& cell(std::int32_t index) const {
        return *paramValues[static_cast<std::size_t>(index)];
    }
    float getParameterNormalized(std::int32_t index) const;
    // Host write: index checked, value clamped to [0, 1], stored, then notified.
    void setParameterNormalized(std::int32_t index, float value);
    // Text-entry write of a plain value.
    void setParameterPlain(std::int32_t index, float plain);
    // Plain value of a parameter's current cell; no allocation (audio side uses it).
    float getParameterPlain(std::int32_t index) const;
    // Stores an already computed normalized value (clamped here) and notifies.
    void storeNormalized(std::int32_t index, float normalized);

    // ---- Texts (params/ParamText.cpp) ----

    std::string getParameterText(std::int32_t index);
    bool parseParameterText(std::int32_t index, const char* text);

    // ---- Presets and programs (params/Presets.cpp) ----

    void addPreset(std::string name, std::vector<float> values);
    // Applies a preset; false (and nothing changed) for an invalid index.
    bool setProgram(std::int32_t index);
    std::int32_t getProgram() const { return currentProgram.load(std::memory_order_relaxed); }
    std::int32_t getProgramCount() const;
    std::int32_t presetCount() const { return static_cast<std::int32_t>(presets.size()); }
    // A valid preset index (the caller checks it).
    const Preset& preset(std::int32_t index) const {
        return presets[static_cast<std::size_t>(index)];
    }

    // ---- State chunk (params/StateChunk.cpp) ----

    const std::vector<std::uint8_t>& getStateChunk();
    // False for a chunk that is not ours or breaks off (entries before the break stay).
    bool setStateChunk(const void* data, std::size_t size);

  private:
    ParamListener& owner_;
    std::vector<ParamDescriptor> params;
    // One separately allocated cell per parameter; a cell's address never changes.
    std::vector<std::unique_ptr<std::atomic<float>>> paramValues;
    std::vector<Preset> presets;
    // Set by program changes and read by program requests, which hosts may send from
    // different threads.
    std::atomic<std::int32_t> currentProgram{0};
    std::vector<std::uint8_t> chunkBuffer;
};

} // namespace mpc
