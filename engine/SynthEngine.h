// SynthEngine: the one monophonic voice, a plain record of state with non-virtual
// operations. It renders at four times the host rate and decimates back.
//
// It is composed of stage records, each holding its coefficients apart from its state
// (the ladder and its controls, the bass shelf, the output stage with the output
// level, the drive with its control, the note stack and the drive's equalisers); the
// fields still held here directly are, in order: fixed tuning, counters, controls,
// oscillator, coupling high-pass, amplifier smoother, note flags, envelopes, smoothed
// controls and trackers. Biquad feedback coefficients
// are stored negated and already divided by a0: y = B0 x + B1 x1 + B2 x2 + A1 y1 + A2 y2.
//
// Threads: every operation runs on the audio thread (or while no block can run);
// no locks, no atomics, no allocation after construction.
#pragma once

#include "engine/BassShelf.h"
#include "engine/ControlRecord.h"
#include "engine/DriveControl.h"
#include "engine/DriveEqualisers.h"
#include "engine/DriveStage.h"
#include "engine/FilterControl.h"
#include "engine/LadderFilter.h"
#include "engine/NoteStack.h"
#include "engine/OutputStage.h"
#include "engine/WaveTables.h"

#include <cstdint>

namespace tarvex {

struct SynthEngine {
    SynthEngine(); // obtains the shared wavetables, then setSampleRate(44100)
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // ---- Operations ----
    void setSampleRate(double rateHz);        // engine/SampleRate.cpp
    void setParams(const ControlRecord& rec); // engine/ControlMapping.cpp
    // count frames into left and, if not null, right.       engine/Render.cpp
    void render(float* left, float* right, int count);
    // render's sample loop for the drive mode Mode (= driveMode); engine/Render.cpp.
    template <int Mode>
    void renderSamples(float* left, float* right, int count, const DriveBlock& block);
    void noteOn(int note, int velocity); // engine/NoteHandling.cpp
    void noteOff(int note);
    // Releases every held key; the voice falls away through its release.
    void allNotesOff();
    // The held keys, for the synth's look-ahead over a block's releases.
    const NoteStack& heldNotes() const { return notes; }
    void resetEngine(); // engine/EngineState.cpp
    void clearSignalState();
    void wakeFromIdle();
    // Starts a note afresh (no glide, envelopes restart).      engine/NoteHandling.cpp
    void triggerNote(int note, bool accent);

    // ---- Fixed tuning ----
    double accentDecayLimitMs = 68.0;
    double slideRetriggerMs = 5.0;

    // ---- Indicator counters (only ever increase) ----
    std::int32_t accentCount = 0;
    std::int32_t slideCount = 0;

    // ---- Shared data and stored controls ----
    ControlRecord controls;
    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    const WaveTableSet* wavetables = nullptr;

    // ---- Oscillator ----
    double phase = 0.0; // table samples, [0, 2048)
    double phaseIncrement = 0.0;
    double waveMix = 0.0; // 0 saw, 1 square
    std::int32_t mipLevel = 0;

    // ---- Ladder filter ----
    LadderFilter ladder;

    // ---- Fixed signal-path filters ----
    double couplingB0 = 1.0, couplingB1 = 0.0, couplingA1 = 0.0, couplingX1 = 0.0, couplingY1 = 0.0;
    BassShelf shelf;
    double vcaB0 = 1.0, vcaB1 = 0.0, vcaB2 = 0.0, vcaA1 = 0.0, vcaA2 = 0.0, vcaX1 = 0.0,
           vcaX2 = 0.0, vcaY1 = 0.0, vcaY2 = 0.0;

    // ---- Output chain: decimator, low-frequency filters, output scale, limiter ----
    OutputStage output;

    // ---- Drive ----
    DriveStage driveStage;

    // ---- Note state ----
    NoteStack notes; // noteStack, noteHolds, noteCount
    bool accented = false;
    bool gate = false;
    bool idle = true;
    std::int32_t silentSamples = 0;
    double pitch = 60.0;
    double targetPitch = 60.0;
    std::int32_t accentThreshold = 100;
    bool glideBack = false;
    bool sliding = false;
    bool slideAccent = false;
    std::int32_t slideSamples = 0;
    std::int32_t slideRetriggerSamples = 220;

    // ---- Envelopes and accent ----
    double filterEnv = 0.0;
    double ampEnv = 0.0;
    std::int32_t ampEnvSamples = 0;
    std::int32_t ampEnvStage1Samples = 88200;
    double decayPole = 0.99;
    double accentDecayPole = 0.99;
    double ampEnvCoef1 = 0.0;
    double ampEnvCoef2 = 0.0;
    double releaseCoefNormal = 1.0;
    double releaseCoefAccent = 1.0;
    double releaseCoef = 1.0;
    double accentEnv = 0.0;
    double sweepCharge = 0.0;
    double sweepEnv = 0.0;
    double punchEnv1 = 0.0;
    double punchEnv2 = 0.0;
    double attackRamp = 1.0;
    double accentPostGain = 1.0;
    double sweepDepth = 0.0;
    double accentEnvCoef = 0.0;
    double sweepChargeCoef = 0.0;
    double sweepSmoothCoef = 0.0;
    double punch1Depth = 0.0;
    double punch2Depth = 0.0;
    double punch1Coef = 0.0;
    double punch2Coef = 0.0;
    double attackCoef = 1.0;
    double accentPostCoef = 1.0;

    // ---- Smoothed controls, drive control, gains and trackers ----
    FilterControl filterControl;    // baseCutoff*, envModDepth, reso*, resoGain*
    double pitchOffsetTarget = 0.0; // semitones
    double pitchOffset = 0.0;
    double waveTarget = 0.0;
    double slideCoef = 0.1;
    // Control smoothing (12 ms) shared by the filter controls, tuning, drive and level.
    double smoothCoef = 0.01;
    double waveCoef = 0.01;
    DriveControl driveControl; // drive amount and mode, tone, energies, auto-gain
    double lastCouplingHz = -1.0;

    // ---- Resonance equalisers around the drive ----
    DriveEqualisers eq;
};

} // namespace tarvex
