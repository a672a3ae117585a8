// Tarvex: the synth plug-in on top of mpc::Plugin. It registers the parameters and
// presets, turns each block's events into note decisions for its one engine, and
// reports the accent and slide lights and the theme back to the host.
#pragma once

#include "engine/SynthEngine.h"
#include "framework/Plugin.h"
#include "synth/ParameterList.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace tarvex {

constexpr int kLookAheadEvents = 256; // events with a consumed flag per block

class Tarvex final : public mpc::Plugin {
  public:
    Tarvex();
    ~Tarvex() override;

    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void reset() override;
    void processBlock(const mpc::ProcessContext& context) override;
    void onParameterChanged(std::int32_t index, float plain) override;
    bool getParameterDisplay(std::int32_t index, std::string& text, float plain) override;

    // The sound controls as plain values (audio thread, once per block).
    ControlRecord buildControlRecord() const;
    // true when a sound control was written since the last call (audio thread, once
    // per block; true on the first call). Inline, as nearly every block asks it of an
    // unchanged set: a call there cost more than the test.
    //
    // Every write of a cell is announced (onParameterChanged) after the value is
    // stored, and the count is raised with release order: a block that sees the new
    // count reads the new values. A write racing with this load is seen by the next
    // block, as with any value written while a block runs. The record is a function of
    // the values alone and the engine's mapping of the same record gives the same
    // result: an unwritten set needs neither again.
    bool soundControlsMoved() {
        const std::uint32_t writes = soundControlWrites.load(std::memory_order_acquire);
        if (writes == soundControlWritesSeen) return false;
        soundControlWritesSeen = writes;
        return true;
    }

    // Note look-ahead before the note-on at event index (synth/NoteLookAhead.cpp).
    void lookAheadReleases(const mpc::ProcessContext& context, int index, int position,
                           int flagged);
    // End-of-block light update for parameter index (15 or 16).
    void updateIndicator(std::int32_t index, std::int32_t counter, std::int32_t& lastCounter,
                         std::int32_t& hold, std::uint8_t& lit, std::int32_t frames);
    // Reports the theme to the host when it changed. The theme is a function of the
    // stored value: while that stays, so does the theme, and neither the mapping to
    // plain, its rounding (a library call) nor a call is needed; that test is inline.
    void announceTheme() {
        const float normalized = parameters.cell(kParamTheme).load(std::memory_order_relaxed);
        if (normalized != lastThemeNormalized) themeValueChanged(normalized);
    }
    void themeValueChanged(float normalized);
    void rearmIndicators();

    // ---- Members, in declaration order ----
    std::uint8_t eventConsumed[kLookAheadEvents] = {};
    std::uint8_t lastTransportPlaying = 0;
    std::int32_t lastAccentCount = 0;
    std::int32_t lastSlideCount = 0;
    std::int32_t accentHold = 0;
    std::int32_t slideHold = 0;
    std::int32_t lastTheme = -1;
    float lastThemeNormalized = std::numeric_limits<float>::quiet_NaN(); // NaN: none yet
    std::uint8_t accentLit = 0;
    std::uint8_t slideLit = 0;
    // Writes of sound controls (any thread: counted after the value is stored), and the
    // count the audio thread last acted on; they differ at first.
    std::atomic<std::uint32_t> soundControlWrites{0};
    std::uint32_t soundControlWritesSeen = ~0u;
    SynthEngine engine;
};

// Plain drive-tone value set by each preset number.
extern const float presetDriveTone[kNumPresets];

} // namespace tarvex
