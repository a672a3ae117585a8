// SynthEngine: the one monophonic voice, a plain record of state with non-virtual
// operations. It renders at four times the host rate and decimates back.
//
// It is composed of stage records, each holding its coefficients apart from its state
// (the oscillator, the coupling high-pass, the ladder, the bass shelf, the amplifier,
// the output stage, the drive, the note stack, the envelopes and the drive's
// equalisers); the fields still held here directly are, in order: fixed tuning,
// counters, controls, note flags, smoothed controls and trackers. Biquad feedback
// coefficients are stored negated and already divided by a0:
// y = B0 x + B1 x1 + B2 x2 + A1 y1 + A2 y2.
//
// Threads: every operation runs on the audio thread (or while no block can run);
// no locks, no atomics, no allocation after construction.
#pragma once

#include "engine/Amplifier.h"
#include "engine/BassShelf.h"
#include "engine/ControlRecord.h"
#include "engine/CouplingHighPass.h"
#include "engine/DriveEqualisers.h"
#include "engine/DriveStage.h"
#include "engine/Envelopes.h"
#include "engine/LadderFilter.h"
#include "engine/NoteStack.h"
#include "engine/Oscillator.h"
#include "engine/OutputStage.h"
#include "engine/WaveTables.h"

#include <cstdint>

namespace tarvex {

// Drive values fixed for one render call (the block prologue).
struct DriveBlock {
    double dStart = 0.0, dEnd = 0.0;       // drive amount at the first and last sample
    double inStart = 1.0, inEnd = 1.0;     // input gain factors
    double postStart = 1.0, postEnd = 1.0; // output gain factors
    double wetGain = 1.0;
    double inputNorm = 1.0;    // normalises the drive input by the slow dry level
    DriveShapeConstants shape; // the shapers' derived values after setAmount
};

// Drive values of one output sample.
struct DriveSample {
    double pos = 0.0; // 0..1 through the block
    double d = 0.0;   // drive amount
    double w = 0.0;   // wet share, 0 = drive off
    bool eqOn = false;
    double inGain = 1.0;
    double postGain = 1.0;
};

// The route of an output sample's oversampled passes through the drive.
enum class DrivePath : int { Dry, Wet, WetEq }; // off; on; on with the equalisers

inline DrivePath drivePath(const DriveSample& s) {
    if (!(s.w > 0.0)) return DrivePath::Dry;
    return s.eqOn ? DrivePath::WetEq : DrivePath::Wet;
}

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
    void allNotesOff() {
        notes.noteCount = 0;
        gate = false;
        sliding = false;
    }
    // The held keys, for the synth's look-ahead over a block's releases.
    const NoteStack& heldNotes() const { return notes; }
    void resetEngine(); // engine/EngineState.cpp
    void clearSignalState();
    void wakeFromIdle();
    // Starts a note afresh (no glide, envelopes restart).      engine/NoteHandling.cpp
    void triggerNote(int note, bool accent);

    // Drive steps used by render; defined inline in engine/DriveControl.h.
    void driveBlockPrologue(int count, DriveBlock& block);
    // Drive amount, wet share and auto-gain restart of output sample i of count.
    void driveSampleControl(const DriveBlock& block, int i, int count, DriveSample& s);
    // Resonance equalisers for this sample, from the ladder's fc, kMax and k.
    void updateEqualisers(DriveSample& s, double fcHz, double kMax, double k);
    // inGain and postGain of the sample; driveInGain = inputNorm x pre-drive accent share.
    void driveSampleGains(const DriveBlock& block, DriveSample& s, double driveInGain);
    // One oversampled sample x (the bass shelf output) through the drive path.
    double driveOversampled(const DriveSample& s, const DriveBlock& block, double x,
                            double driveInGain, double& drySum, double& wetSum);
    // The same for the drive mode Mode (= driveMode) and the sample's path Path
    // (= drivePath(s)), both fixed at compile time.
    template <int Mode, DrivePath Path>
    double drivePass(const DriveSample& s, const DriveBlock& block, double x, double driveInGain,
                     double& drySum, double& wetSum);
    // Slow dry power, energies and auto-gain, once per output sample.
    void updateDriveEnergy(double w, double drySum, double wetSum);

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

    // ---- Note state ----
    NoteStack notes; // noteStack, noteHolds, noteCount
    bool accented = false;
    bool gate = false;
    bool idle = true;
    std::int32_t silentSamples = 0;
    std::int32_t accentThreshold = 100;
    bool glideBack = false;
    bool sliding = false;
    bool slideAccent = false;
    std::int32_t slideSamples = 0;
    std::int32_t slideRetriggerSamples = 220;

    // ---- Envelopes and accent ----
    Envelopes envelopes;

    // ---- Smoothed controls, drive control, gains and trackers ----
    double baseCutoffTarget = 10.0; // log2 Hz
    double baseCutoff = 10.0;
    double envModDepth = 1.0; // octaves
    double resoTarget = 0.0;
    double reso = 0.0;
    double smoothCoef = 0.01;
    double driveTarget = 0.0;
    double driveAtBlockEnd = 0.0;
    std::int32_t driveMode = 1;
    std::int32_t lastDriveMode = -1;
    double levelTarget = 1.0;
    double level = 1.0;
    bool driveWasOn = false;
    double toneAmount = 0.5;
    double dryPower = 0.0625;
    double dryPowerCoef = 0.0;
    double dryEnergy = 0.0;
    double wetEnergy = 0.0;
    double autoGain = 1.0;
    double energyCoef = 0.0;
    double autoGainCoef = 0.0;
    double resoGain = 1.0;
    double resoGainTarget = 1.0;

    // ---- Resonance equalisers around the drive ----
    DriveEqualisers eq;
};

} // namespace tarvex
