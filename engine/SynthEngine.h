// SynthEngine: the one monophonic voice, a plain record of state with non-virtual
// operations. It renders at four times the host rate and decimates back.
//
// It is composed of stage records, each holding its coefficients apart from its state
// (the oscillator, the coupling high-pass, the ladder and its controls, the bass
// shelf, the amplifier, the output stage with the output level, the drive with its
// control, the envelopes and the drive's equalisers) and the voice's note bookkeeping;
// the fields still held here directly are shared data, the sleep state and the control
// smoothing shared by several stages. Biquad feedback coefficients are
// stored negated and already divided by a0: y = B0 x + B1 x1 + B2 x2 + A1 y1 + A2 y2.
//
// Threads: every operation runs on the audio thread (or while no block can run);
// no locks, no atomics, no allocation after construction.
#pragma once

#include "engine/Amplifier.h"
#include "engine/BassShelf.h"
#include "engine/ControlRecord.h"
#include "engine/CouplingHighPass.h"
#include "engine/DriveControl.h"
#include "engine/DriveEqualisers.h"
#include "engine/DriveStage.h"
#include "engine/Envelopes.h"
#include "engine/FilterControl.h"
#include "engine/LadderFilter.h"
#include "engine/Oscillator.h"
#include "engine/OutputStage.h"
#include "engine/Voice.h"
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
    // Key events: the voice decides, then the decision is played. engine/NoteHandling.cpp
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void play(const NoteChange& change);
    // Releases every held key; the voice falls away through its release.
    void allNotesOff() { voice.allNotesOff(); }
    void resetEngine(); // engine/EngineState.cpp
    void clearSignalState();
    void wakeFromIdle();
    // Starts a note afresh whatever the keys (no glide, envelopes restart).
    void triggerNote(int note, bool accent);
    // The sound's part of a fresh strike: wakes the engine, restarts the envelopes.
    void startNote(int note, bool accent);

    // ---- Shared data and stored controls ----
    ControlRecord controls;
    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    const WaveTableSet* wavetables = nullptr;

    // ---- Oscillator: pitch, slide, phase, waveform ----
    Oscillator osc;

    // ---- Ladder filter ----
    LadderFilter ladder;

    // ---- Fixed signal-path filters ----
    CouplingHighPass coupling;
    BassShelf shelf;
    Amplifier amplifier; // the 200 Hz gain smoother and the accent gain after the decimator

    // ---- Output chain: decimator, low-frequency filters, output scale, limiter ----
    OutputStage output;

    // ---- Drive ----
    DriveStage driveStage;

    // ---- Keys, gate, accent, slide and the indicator counters ----
    Voice voice;

    // ---- Sleep: render writes silence without running the voice ----
    bool idle = true;
    std::int32_t silentSamples = 0; // quiet output samples in a row

    // ---- Envelopes and accent ----
    Envelopes envelopes;

    // ---- Smoothed controls, drive control, gains and trackers ----
    FilterControl filterControl; // baseCutoff*, envModDepth, reso*, resoGain*
    // Control smoothing (12 ms) shared by the filter controls, tuning, drive and level.
    double smoothCoef = 0.01;
    DriveControl driveControl; // drive amount and mode, tone, energies, auto-gain

    // ---- Resonance equalisers around the drive ----
    DriveEqualisers eq;
};

} // namespace tarvex
