// The render loop: per output sample the controls and envelopes move once, then four
// oversampled passes run oscillator, coupling high-pass, ladder, bass shelf, drive and
// amplifier into the decimator; the host-rate output stage finishes the sample.
#include "engine/DriveControl.h"
#include "engine/FilterControl.h"
#include "engine/OutputStage.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceOutput.h"
#include "engine/ZeroFill.h"

#if defined(TARVEX_WIDE_RENDER) && !defined(TARVEX_WIDE_RENDER_COPY)
#include <sys/auxv.h>
#endif

namespace tarvex {

namespace {

// Out of line: the sample loop calls it once, when the voice falls silent, and inlined
// there it changes how the loop's registers are allocated.
[[gnu::noinline]] void writeSilence(float* left, float* right, int from, int count) {
    if (from >= count) return;
    writeZeros(left + from, right != nullptr ? right + from : nullptr, count - from);
}

// What the four oversampled passes of one output sample give: the decimated sample and
// the summed powers before and after the drive (start them at 0).
struct PassesResult {
    double out;
    double drySum;
    double wetSum;
};

// With the drive off, x86_64 runs one stage over the four passes before the next: with
// sixteen registers, a stage at a time keeps its own coefficients and states in them,
// where the passes one after the other reload them every pass. With the drive on, the
// four passes' values held between the stages cost more than that saves. Each stage
// still sees its passes in order, so the bits are the same either way.
template <DrivePath Path>
constexpr bool kOneStageAtATime =
#if defined(__x86_64__)
    Path == DrivePath::Dry;
#else
    false;
#endif

// The four oversampled passes of one output sample. The oscillator's four samples come
// first: its table reads and wrap test are the only branches of a drive-off sample's
// passes, so what follows (ladder, shelf, drive, decimator) is one straight run, in
// which an in-order core can work on one pass's decimator sum while the next pass's
// ladder waits on its divisions. The ladder, oscillator and shelf live in locals for
// the passes, so that the decimator's stores into its ring cannot be taken to change
// them; the decimator's memories stay in the ring, its numerator runs only on the last
// pass. Mode and the drive's path are fixed for the four passes, so each variant runs
// straight through. A function of its own with its values as arguments (a lambda
// rebuilt its record of captured addresses every sample), and kept out of line, as
// inlined into the sample loop it leaves the loop short of registers. Its results go to
// r, which it adds the powers to: held in registers instead, the two sums crowd the
// ladder's values out of them.
template <int Mode, DrivePath Path>
[[gnu::noinline]] void renderPasses(SynthEngine& e, const DriveSample& drive,
                                    const DriveBlock& block, double driveInGain, double vcaGain,
                                    PassesResult& r) {
    OscillatorPass wave(e.osc, e.coupling, *e.wavetables);
    double c[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        c[j] = wave.step();
    wave.storeTo(e.osc, e.coupling);

    // x86_64 folds a coefficient's load into the arithmetic that uses it, and has only
    // sixteen registers: there the ladder is used in place. Elsewhere a load is an
    // instruction of its own, and a local copy, which the decimator's stores cannot be
    // taken to change, keeps the coefficients in registers across the passes.
#if defined(__x86_64__)
    LadderFilter& lad = e.ladder;
#else
    LadderFilter lad = e.ladder;
#endif
    const double gainAfterFilter = e.filterControl.resoGain;
    const BassShelf& shelf = e.shelf;
    const double sb0 = shelf.shelfB0, sb1 = shelf.shelfB1, sa1 = shelf.shelfA1;
    double sx1 = shelf.shelfX1;
    double sy1 = shelf.shelfY1;
    DecimatorPasses dec(e.output.decimator);
    if constexpr (kOneStageAtATime<Path>) {
        double v[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            v[j] = lad.process(c[j]) * gainAfterFilter;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            v[j] = firstOrderStep(sb0, sb1, sa1, sx1, sy1, v[j]);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            v[j] = e.driveControl.drivePass<Mode, Path>(e.driveStage, e.eq, drive, block, v[j],
                                                        driveInGain, r.drySum, r.wetSum);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const double u = dec.push(j, vcaGain * v[j]);
            if (j == 3) r.out = dec.output(u);
        }
    } else {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const double f = lad.process(c[j]) * gainAfterFilter;
            const double s = firstOrderStep(sb0, sb1, sa1, sx1, sy1, f);
            const double o = e.driveControl.drivePass<Mode, Path>(
                e.driveStage, e.eq, drive, block, s, driveInGain, r.drySum, r.wetSum);
            const double u = dec.push(j, vcaGain * o);
            if (j == 3) r.out = dec.output(u);
        }
    }
    e.ladder.state1 = lad.state1;
    e.ladder.state2 = lad.state2;
    e.ladder.state3 = lad.state3;
    e.ladder.state4 = lad.state4;
    e.ladder.feedbackLowpass = lad.feedbackLowpass;
    e.shelf.shelfX1 = sx1;
    e.shelf.shelfY1 = sy1;
    dec.finish();
}

// The voice's part of render, kept out of line so that the idle path, the one an idle
// engine runs every block, does not pay for its registers and stack.
[[gnu::noinline]] void renderVoice(SynthEngine& e, float* left, float* right, int count) {
    DriveBlock block;
    DriveControl& driveControl = e.driveControl;
    driveControl.blockPrologue(count, e.smoothCoef, e.driveStage, block);

    // The mode cannot change within a call: pick its loop once.
    withDriveMode(driveControl.driveMode,
                  [&]<int Mode>() { e.renderSamples<Mode>(left, right, count, block); });

    driveControl.driveAtBlockEnd = block.dEnd;
}

} // namespace

#if defined(TARVEX_WIDE_RENDER_COPY)
// This file compiled a second time, for 32-bit ARM cores with 32 double registers: the
// voice's loop keeps the ladder's, shelf's and drive's values in them where sixteen
// spill to the stack. The build gives every other symbol of this copy a name of its
// own, so that only this entry reaches it and no code of the ordinary build can be
// bound to an instruction a sixteen-register core lacks.
extern "C" void tarvexRenderVoiceWide(SynthEngine& e, float* left, float* right, int count) {
    renderVoice(e, left, right, count);
}
#else
#if defined(TARVEX_WIDE_RENDER)
extern "C" void tarvexRenderVoiceWide(SynthEngine& e, float* left, float* right, int count);

namespace {
// Read once when the library loads: the wide copy runs only where the kernel says the
// core has all 32 double registers (Cortex-A7, A8, A9, A15, A53, A72 do; some VFPv3-D16
// cores that Debian's armhf baseline allows do not).
const bool kWideRegisters = (getauxval(AT_HWCAP) & HWCAP_ARM_VFPD32) != 0;
} // namespace
#endif

// Audio thread, between the block renderer's events; allocates nothing.
void SynthEngine::render(float* left, float* right, int count) {
    if (count <= 0 || left == nullptr) return;
    if (idle) {
        writeZeros(left, right, count);
        return;
    }
#if defined(TARVEX_WIDE_RENDER)
    if (kWideRegisters) {
        tarvexRenderVoiceWide(*this, left, right, count);
        return;
    }
#endif
    renderVoice(*this, left, right, count);
}
#endif

template <int Mode>
void SynthEngine::renderSamples(float* left, float* right, int count,
                                const DriveBlock& blockValues) {
    // A local copy, which the compiler knows no store to the engine can change, so its
    // products stay in registers across the passes.
    const DriveBlock block = blockValues;
    PitchMemo pitchMemo;
    // Each sample sets the drive's amount, wet share and equaliser switch afresh, its
    // gains when the drive is on, which is when they are read: one record for the block.
    DriveSample drive;
    for (int i = 0; i < count; ++i) {
        // ---- Control rate ----
        driveControl.sampleControl(block, i, count, drive);
        osc.updatePitch(pitchMemo, smoothCoef, oversampledRate);
        envelopes.advance(voice.accented);
        voice.countSlideSample();
        const LadderTuning tuning =
            updateLadderCoefficients(filterControl, ladder, smoothCoef, envelopes.filterEnv,
                                     envelopes.sweepEnv, envelopes.sweepDepth);
        // With the drive off the equalisers only switch off: no call for that.
        if (drive.w > 0.0)
            driveControl.updateEqualisers(eq, drive, block.eqCutScale, tuning.fcHz, tuning.kMax,
                                          tuning.k);
        else
            eq.eqActive = false;
        // A held note that has faded out ends by itself: its keys are forgotten.
        if (envelopes.advanceAmpEnvelope(voice.gate)) voice.allNotesOff();
        double driveInGain = 1.0;
        const double vcaGain = amplifier.gain(envelopes, drive.w, block.inputNorm, driveInGain);
        // Only the drive's paths read its gains: with the drive off, no division for them.
        if (drive.w > 0.0) driveSampleGains(block, drive, driveInGain);

        // ---- Four oversampled passes ----
        PassesResult passes{0.0, 0.0, 0.0};
        switch (drivePath(drive)) {
        case DrivePath::Dry:
            renderPasses<Mode, DrivePath::Dry>(*this, drive, block, driveInGain, vcaGain, passes);
            break;
        case DrivePath::Wet:
            renderPasses<Mode, DrivePath::Wet>(*this, drive, block, driveInGain, vcaGain, passes);
            break;
        default:
            renderPasses<Mode, DrivePath::WetEq>(*this, drive, block, driveInGain, vcaGain, passes);
            break;
        }
        double y = passes.out;
        const double drySum = passes.drySum;
        const double wetSum = passes.wetSum;
        driveControl.updateEnergy(voice.gate, drive.w, drySum, wetSum);

        // ---- Host rate ----
        y = y * amplifier.accentPostGain;
        const double n = output.lowFrequencyCleanup(y);
        double peak = 0.0;
        double out = output.applyLevel(n, smoothCoef, peak);
        out = output.limitPeak(out, peak);
        bool nonFinite = false;
        out = guardOutput(*this, out, nonFinite);
        envelopes.flush();

        const float sample = static_cast<float>(out);
        left[i] = sample;
        if (right != nullptr) right[i] = sample;

        detectSilence(*this, peak, nonFinite);
        if (idle) {
            writeSilence(left, right, i + 1, count);
            break;
        }
    }
}

} // namespace tarvex
