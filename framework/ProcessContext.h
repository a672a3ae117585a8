// The two plain records that cross from the block wrapper into a plug-in's block
// processing: one queued MIDI event, and everything a block needs to know.
#pragma once

#include <cstdint>

namespace mpc {

constexpr std::int32_t kMaxEvents = 1024;

struct EventRecord {
    std::int32_t offset = 0; // frames into the block, never negative
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// Built afresh for every block; valid only during processBlock.
struct ProcessContext {
    float** inputs = nullptr;
    float** outputs = nullptr;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    std::int32_t numFrames = 0;
    const EventRecord* events = nullptr; // sorted by offset, offsets in [0, numFrames)
    std::int32_t numEvents = 0;
    double sampleRate = 44100.0;
    std::uint8_t hasTimeInfo = 0;
    std::uint8_t transportPlaying = 0;
    std::uint8_t transportRecording = 0;
    std::uint8_t cycleActive = 0;
    std::uint8_t tempoValid = 0;
    std::uint8_t ppqPosValid = 0;
    double tempo = 120.0;
    double ppqPos = 0.0;
    double barStartPos = 0.0;
    double cycleStartPos = 0.0;
    double cycleEndPos = 0.0;
    double samplePos = 0.0;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

} // namespace mpc
