// A long randomized session played through the plug-in the way a busy host plays it,
// with every output sample checked.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

struct SoakOptions {
    std::string pluginPath;
    double wallSeconds = 120.0; // how long to keep playing
    std::uint64_t seed = 1;
    // Called about every progressSeconds of wall time with a one-line status.
    double progressSeconds = 30.0;
    void (*progress)(const std::string& line) = nullptr;
};

struct SoakReport {
    double audioSeconds = 0.0; // host-rate audio rendered, summed over all rates
    double wallSeconds = 0.0;
    std::int64_t blocks = 0;
    std::int64_t noteOns = 0;
    std::int64_t parameterWrites = 0;
    std::int64_t programChanges = 0;
    std::int64_t chunkLoads = 0;
    std::int64_t rateChanges = 0;
    std::int64_t silenceChecks = 0; // times the voice was released and had to fall silent
    float peak = 0.0f;              // largest output magnitude seen
    bool passed = true;
    std::string failure; // what went wrong and where, when !passed

    std::string summary() const;
};

// Plays until the wall-time budget is spent, then releases every note and requires
// exact silence. Stops at the first fault. Never throws for a fault of the plug-in;
// throws vsthost::LoadError when the plug-in cannot be loaded.
SoakReport runSoak(const SoakOptions& options);

} // namespace soak
