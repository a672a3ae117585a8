// The synth's display texts (the unit is part of the text) and its one parameter side
// effect: choosing a preset number sets the drive tone that the preset lists omit.
#include "params/ParamMapping.h"
#include "synth/SynthParameters.h"
#include "synth/Tarvex.h"

#include <cmath>
#include <cstdio>

namespace tarvex {

namespace {

const char* printfFormat(DisplayFormat display) {
    switch (display) {
    case DisplayFormat::Decibels:
        return "%+.1f dB";
    case DisplayFormat::Milliseconds:
        return "%.0f ms";
    case DisplayFormat::Semitones:
        return "%+.2f st";
    default:
        return "%.0f%%";
    }
}

} // namespace

// Host thread, through getParameterText. Choices and the indicators answer false and
// show their labels ("Saw", "Fuzz", "Init", "Off", "Silver"); an index past the list
// shows a percentage.
bool Tarvex::getParameterDisplay(std::int32_t index, std::string& text, float plain) {
    const bool listed = index >= 0 && index < kNumParams;
    const DisplayFormat display = listed ? synthParam(index).display : DisplayFormat::Percent;
    if (display == DisplayFormat::Label) return false;
    char buffer[32];
    if (display == DisplayFormat::WholeNumber) {
        // The engine rounds half away from zero; printf's "%.0f" rounds half to even and
        // would show 64 for the 65 that plays.
        std::snprintf(buffer, sizeof buffer, "%ld", std::lround(plain));
    } else {
        std::snprintf(buffer, sizeof buffer, printfFormat(display), static_cast<double>(plain));
    }
    text.assign(buffer);
    return true;
}

// Runs on the writer's thread; touches only another parameter cell and the count of
// sound control writes. A preset number that does not round into 0..6 (or is not a
// number) leaves the drive tone alone.
void Tarvex::onParameterChanged(std::int32_t index, float plain) {
    // The lights and the theme are written every block and do not shape the sound; a
    // preset's sound reaches the engine through the writes of the values it holds.
    if (index >= 0 && index < kNumParams && synthParam(index).soundControl)
        soundControlWrites.fetch_add(1, std::memory_order_release);
    if (index != kParamPreset) return;
    if (!(plain > -1.0f && plain < static_cast<float>(kNumPresets))) return;
    const long preset = lroundf(plain); // halves away from zero: -0.5 -> -1, 6.5 -> 7
    if (preset < 0 || preset >= kNumPresets || getParameterCount() <= kParamDriveTone) return;
    storeNormalized(kParamDriveTone, mpc::toNormalized(parameters.descriptor(kParamDriveTone),
                                                       presetDriveTone[preset]));
}

} // namespace tarvex
