// The synth's display texts (the unit is part of the text) and its one parameter side
// effect: choosing a preset number sets the drive tone that the preset lists omit.
#include "params/ParamMapping.h"
#include "synth/SynthParameters.h"
#include "synth/Tarvex.h"

#include <cmath>
#include <cstdio>

namespace tarvex {

// Host thread, through getParameterText. Choices and the indicators answer false and
// show their labels ("Saw", "Fuzz", "Init", "Off", "Silver").
bool Tarvex::getParameterDisplay(std::int32_t index, std::string& text, float plain) {
    const char* format = "%.0f%%";
    switch (index) {
    case kParamVolume:
        format = "%+.1f dB";
        break;
    case kParamDecay:
    case kParamSlide:
        format = "%.0f ms";
        break;
    case kParamTune:
        format = "%+.2f st";
        break;
    case kParamAccThresh: {
        // The engine rounds the threshold half away from zero; printf's "%.0f" rounds
        // half to even and would show 64 for the 65 that plays.
        char whole[16];
        std::snprintf(whole, sizeof whole, "%ld", std::lround(plain));
        text.assign(whole);
        return true;
    }
    case kParamWave:
    case kParamDriveType:
    case kParamPreset:
    case kParamAccentLight:
    case kParamSlideLight:
    case kParamGlideBack:
    case kParamTheme:
        return false;
    default:
        break;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(plain));
    text.assign(buffer);
    return true;
}

// Runs on the writer's thread; touches only another parameter cell and the count of
// sound control writes. A preset number that does not round into 0..6 (or is not a
// number) leaves the drive tone alone.
void Tarvex::onParameterChanged(std::int32_t index, float plain) {
    // The lights and the theme are written every block and do not shape the sound.
    if (index != kParamAccentLight && index != kParamSlideLight && index != kParamTheme &&
        index != kParamPreset)
        soundControlWrites.fetch_add(1, std::memory_order_release);
    if (index != kParamPreset) return;
    if (!(plain > -1.0f && plain < static_cast<float>(kNumPresets))) return;
    const long preset = lroundf(plain); // halves away from zero: -0.5 -> -1, 6.5 -> 7
    if (preset < 0 || preset >= kNumPresets || getParameterCount() <= kParamDriveTone) return;
    storeNormalized(kParamDriveTone, mpc::toNormalized(parameters.descriptor(kParamDriveTone),
                                                       presetDriveTone[preset]));
}

} // namespace tarvex
