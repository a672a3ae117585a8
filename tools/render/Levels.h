// Peak and RMS of rendered audio, and the figures of the renderer's summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

struct LevelMeter {
    double peak = 0.0;
    double sumSquares = 0.0;
    std::int64_t samples = 0;

    void add(const float* samples, std::size_t count);

    // Decibels relative to full scale (1.0); minus infinity for silence.
    double peakDb() const;
    double rmsDb() const;
};

// "-3.2" or "-inf", for a level in dBFS.
std::string formatDb(double db);

// "1:05.250" for minutes, seconds and milliseconds.
std::string formatDuration(double seconds);

} // namespace tools
