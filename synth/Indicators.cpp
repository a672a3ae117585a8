// The accent and slide lights, held on for a short time after each accented or sliding
// note-on, and the theme announcement; every change is reported through the host link.
#include "synth/Tarvex.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {

constexpr double kLightHoldSeconds = 0.09;

std::int32_t lightHoldSamples(double sampleRate) {
    return static_cast<std::int32_t>(sampleRate * kLightHoldSeconds);
}

} // namespace

// The engine's counters only grow, so a changed counter means at least one such
// note-on since the last block, however many happened in between.
void Tarvex::updateIndicator(std::int32_t index, std::int32_t counter, std::int32_t& lastCounter,
                             std::int32_t& hold, std::uint8_t& lit, std::int32_t frames) {
    float value = 0.0f;
    if (counter != lastCounter) {
        lastCounter = counter;
        hold = lightHoldSamples(getSampleRate());
        lit = 1;
        value = 1.0f;
    } else if (lit != 0) {
        hold -= frames;
        if (hold > 0) {
            value = 1.0f;
        } else {
            lit = 0;
        }
    }
    if (index < 0 || index >= getParameterCount()) return;
    // The cell itself: this runs every block, and the checked getter is a call.
    if (value == parameters.cell(index).load(std::memory_order_relaxed)) return;
    storeNormalized(index, value);
    reportOutputParameter(index);
}

void Tarvex::rearmIndicators() {
    accentLit = getParameterNormalized(kParamAccentLight) >= 0.5f ? 1 : 0;
    slideLit = getParameterNormalized(kParamSlideLight) >= 0.5f ? 1 : 0;
    accentHold = lightHoldSamples(getSampleRate());
    slideHold = lightHoldSamples(getSampleRate());
    lastTheme = -1;
    lastThemeNormalized = std::numeric_limits<float>::quiet_NaN();
}

void Tarvex::themeValueChanged(float normalized) {
    lastThemeNormalized = normalized;
    const std::int32_t theme =
        static_cast<std::int32_t>(std::lroundf(getParameterPlain(kParamTheme)));
    if (theme == lastTheme) return;
    lastTheme = theme;
    reportOutputParameter(kParamTheme);
}

} // namespace tarvex
