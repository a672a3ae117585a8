// Level measurement for the summary.
#include "tools/render/Levels.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tools {

// Interleaved channels are measured together as one run of samples. peak holds the largest
// absolute value, and samples and sumSquares add up across calls, in double.
void LevelMeter::add(const float* x, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const double v = x[i];
        peak = std::fmax(peak, std::fabs(v));
        sumSquares += v * v;
    }
    samples += static_cast<std::int64_t>(count);
}

// Amplitude to dBFS: 0.5 gives 20·log10(0.5) ≈ -6.0. Zero or a negative amplitude gives minus
// infinity.
static double toDb(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude)
                           : -std::numeric_limits<double>::infinity();
}

double LevelMeter::peakDb() const {
    return toDb(peak);
}

double LevelMeter::rmsDb() const {
    // RMS is the root of the mean square. A full-scale square wave of ±1 gives 0 dB, and no
    // samples give minus infinity.
    return samples > 0 ? toDb(std::sqrt(sumSquares / double(samples))) : toDb(0.0);
}

std::string formatDb(double db) {
    // Minus infinity prints as "-inf". Any other value prints with one decimal.
    if (!std::isfinite(db)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

std::string formatDuration(double seconds) {
    // Negative durations are clamped to zero, then rounded to milliseconds. For example, 65.25 s
    // gives "1:05.250", and 3725.25 s reaches an hour and gives "1:02:05.250".
    const long totalMs = std::lround(std::fmax(0.0, seconds) * 1000.0);
    char text[48];
    if (totalMs >= 3600000)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%03ld", totalMs / 3600000,
                      totalMs / 60000 % 60, totalMs / 1000 % 60, totalMs % 1000);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", totalMs / 60000, totalMs / 1000 % 60,
                      totalMs % 1000);
    return text;
}

} // namespace tools
