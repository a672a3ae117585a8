// Slot files: a first line that says what the file is, then one NAME=VALUE line per
// parameter with the normalized value written so that it reads back to the same float.
#include "tools/jack/SoundSlots.h"

#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"
#include "tools/common/OutputFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace jackhost {
namespace {

// The exact first line of every slot file: store writes it, and parse refuses any file whose first
// line differs, even by a trailing '\r'.
constexpr const char* kHeader = "tarvex-jack sound slot";

} // namespace

// count_ maps programs firstProgram..127 to slots 1..count_. With firstProgram 8 there are 120
// slots; with 128 or more there are none. Values are laid out slot by slot: slot s, parameter i
// sits at (s-1)*parameters.size()+i.
SoundSlots::SoundSlots(std::string stateFile, std::vector<SlotParameter> parameters,
                       std::int32_t firstProgram)
    : stateFile_(std::move(stateFile)), parameters_(std::move(parameters)),
      firstProgram_(firstProgram), count_(firstProgram < 128 ? 128 - int(firstProgram) : 0),
      values_(new std::atomic<float>[std::size_t(count_) * parameters_.size()]),
      filled_(new std::atomic<bool>[std::size_t(count_)]) {
    // All storage is made and zeroed here, once, so later reads from the audio thread never
    // allocate. Every slot starts unfilled.
    for (std::size_t i = 0; i < std::size_t(count_) * parameters_.size(); ++i)
        values_[i].store(0.0f, std::memory_order_relaxed);
    for (int i = 0; i < count_; ++i)
        filled_[std::size_t(i)].store(false, std::memory_order_relaxed);
}

// For example, stateFile "sound.state" and slot 3 give "sound.state.slot3".
std::string SoundSlots::path(int slot) const {
    return stateFile_ + ".slot" + std::to_string(slot);
}

// All or nothing: values are gathered in local vectors and returned only after every check passes,
// so the first fault throws before anything reaches the slot.
std::vector<float> SoundSlots::parse(const std::string& path, const std::string& text) const {
    std::vector<float> values(parameters_.size(), 0.0f);
    std::vector<bool> seen(parameters_.size(), false);
    std::size_t lineNumber = 0, begin = 0;
    auto fault = [&](const std::string& why) {
        throw tools::InputError(path + ":" + std::to_string(lineNumber) + ": " + why +
                                " (the slot is not loaded)");
    };
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        // A final '\n' ends the loop without an extra empty line, and a last line without '\n' is
        // still read.
        begin = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kHeader) fault(std::string("not a sound slot (no '") + kHeader + "' line)");
            continue;
        }
        // Blank lines are allowed anywhere after the header.
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) fault("'" + line + "' is not NAME=VALUE");
        const std::string name = line.substr(0, equals), number = line.substr(equals + 1);
        std::size_t index = 0;
        // The name must match a parameter's name exactly. The search is linear over the
        // parameters.
        while (index < parameters_.size() && parameters_[index].name != name)
            ++index;
        if (index == parameters_.size())
            fault("'" + name + "' is not a parameter of this instrument");
        if (seen[index]) fault("'" + name + "' is given twice");
        char* after = nullptr;
        // errno is reset so that an ERANGE from strtof is seen. `after` catches trailing text such
        // as "0.5x", and NaN fails the range test because its comparisons are false.
        errno = 0;
        const float value = std::strtof(number.c_str(), &after);
        if (number.empty() || *after != '\0' || errno != 0 || !(value >= 0.0f && value <= 1.0f))
            fault("'" + number + "' is not a value from 0 to 1");
        values[index] = value;
        seen[index] = true;
    }
    // Any non-empty text yields at least one line, so this is reached only for an empty file.
    if (lineNumber == 0) fault("the file is empty");
    // Every parameter must appear, so a cut-short file, or one written for another parameter set,
    // is refused.
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        if (!seen[i]) fault("'" + parameters_[i].name + "' is missing (a cut-short file?)");
    return values;
}

// The values are stored relaxed and then the flag with release. A reader whose acquire load in
// filled() sees true also sees the values of that publish.
void SoundSlots::publish(int slot, const std::vector<float>& values) {
    // A recall at the very moment a store replaces the same slot may take some old values:
    // both come from the one player, who asked for the store.
    const std::size_t base = std::size_t(slot - 1) * parameters_.size();
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        values_[base + i].store(values[i], std::memory_order_relaxed);
    filled_[std::size_t(slot - 1)].store(true, std::memory_order_release);
}

std::vector<std::string> SoundSlots::loadAll() {
    std::vector<std::string> refused;
    for (int slot = 1; slot <= count_; ++slot) {
        const std::string file = path(slot);
        struct stat info {};
        // Only a missing file is skipped silently. Any other stat failure still goes on to the
        // read.
        if (stat(file.c_str(), &info) != 0 && errno == ENOENT) continue;
        try {
            const std::vector<std::uint8_t> bytes = tools::readFileBytes(file);
            publish(slot, parse(file, std::string(bytes.begin(), bytes.end())));
        } catch (const tools::InputError& e) {
            // Only InputError is collected as one line. Any other exception leaves loadAll.
            refused.push_back(e.what());
        }
    }
    return refused;
}

void SoundSlots::store(int slot, const std::vector<float>& values) {
    // The slot and the value count are checked before anything is written.
    if (!valid(slot) || values.size() != parameters_.size())
        throw tools::InputError("sound slot " + std::to_string(slot) + " does not exist");
    std::string text = std::string(kHeader) + "\n";
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        char number[32];
        // Nine significant digits make every float read back through strtof as the same float; for
        // example, 0.1f is written as 0.100000001.
        std::snprintf(number, sizeof number, "%.9g", double(values[i]));
        text += parameters_[i].name + "=" + number + "\n";
    }
    const std::string file = path(slot);
    // The file is written before publish, so a failed write throws and the slot keeps the sound it
    // had.
    tools::writeWholeFile(tools::inspectOutput(file, "sound slot " + std::to_string(slot), false),
                          std::vector<unsigned char>(text.begin(), text.end()));
    publish(slot, values);
}

std::vector<SlotParameter> slotParameters(tools::Instrument& instrument) {
    std::vector<SlotParameter> parameters;
    // A parameter is kept only when describe() gives no refusal, and its plug-in index is kept
    // beside its name.
    for (std::int32_t i = 0; i < instrument.numParameters(); ++i)
        if (instrument.describe(i).refusal.empty())
            parameters.push_back({i, instrument.parameterName(i)});
    return parameters;
}

// The plug-in's parameter values are single words, read whole while the audio thread plays.
std::vector<float> currentValues(const SoundSlots& slots, tools::Instrument& instrument) {
    // The values follow the slot's parameter order, which is the order store writes them in.
    std::vector<float> values(slots.parameterCount());
    std::string unknown;
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = instrument.position(slots.parameterIndex(i));
        // A NaN position counts as unknown. All such names are gathered, joined as "a, b", before
        // the single throw.
        if (std::isnan(values[i]))
            unknown +=
                (unknown.empty() ? "" : ", ") + instrument.parameterName(slots.parameterIndex(i));
    }
    if (!unknown.empty())
        throw tools::InputError("the plug-in does not tell the values its loaded state set (" +
                                unknown +
                                "); move those controls or choose a program, then store again");
    return values;
}

} // namespace jackhost
