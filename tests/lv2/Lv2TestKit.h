// Rendering the same score through the built VST library (our host/ library) and the
// built LV2 bundle (lilv, through lv2host/), for tests that compare the two.
#pragma once

#include "host/VstPlugin.h"
#include "lv2/PortLayout.h"
#include "lv2host/Lv2Plugin.h"
#include "tools/common/Schedule.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

constexpr double kRate = 44100.0;
constexpr std::uint32_t kMaxBlock = 4096;

// A score: MIDI on frames, parameter changes by id with the text a user types, and its
// length. Parameter texts must be numbers (an LV2 port takes the number itself).
using Score = tools::FrameSchedule;

// A step pattern in the notation of tools/PATTERNS.md, with two seconds of tail.
Score patternScore(const std::string& text, double rate = kRate, double tailSec = 2.0);
// The renderer's built-in demo: notes, accents, slides and parameter changes.
Score demoScore();

// A fresh LV2 instance of the built bundle, activated.
std::unique_ptr<lv2host::Lv2Plugin> startedLv2(double rate = kRate);
// A fresh VST instance of the built library, resumed.
vsthost::VstPlugin startedVst(double rate = kRate, std::int32_t maxBlock = kMaxBlock);

// Left samples then right samples of a whole render.
struct Audio {
    std::vector<float> left;
    std::vector<float> right;
};

// Plays the score in blocks of at most blockFrames (also cut where a parameter
// changes). Transport, if given, is announced as playing from the first block and
// stopped at frame stopFrame (rounded to the block that starts there or after).
struct Transport {
    bool announce = false;
    std::int64_t stopFrame = -1;
};
// A program chosen before the first block that starts at or after `frame`: under VST the
// program change (effSetProgram), under LV2 the preset of that name applied through lilv.
struct ProgramChange {
    std::int64_t frame = 0;
    std::int32_t program = 0;
    std::string name;
};
Audio renderVst(vsthost::VstPlugin& vst, const Score& score, std::int32_t blockFrames,
                const Transport& transport = {}, const std::vector<ProgramChange>& programs = {});
Audio renderLv2(lv2host::Lv2Plugin& lv2, const Score& score, std::int32_t blockFrames,
                const Transport& transport = {}, const std::vector<ProgramChange>& programs = {});

// The first sample where the two differ, with both values; empty when identical bits.
std::string firstDifference(const Audio& a, const Audio& b);
// Largest absolute difference between the two (0 for identical bits).
double maxDifference(const Audio& a, const Audio& b);
bool allFinite(const Audio& audio);
double peak(const Audio& audio);

// The parameter index of an id in the plug-in's table, -1 when there is none.
std::int32_t parameterIndex(const std::string& id);

} // namespace lv2test
