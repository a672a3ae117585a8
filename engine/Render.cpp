// The render loop: per output sample the controls and envelopes move once, then four
// oversampled passes run oscillator, coupling high-pass, ladder, bass shelf, drive and
// amplifier into the decimator; the host-rate output stage finishes the sample.
#include "engine/DriveControl.h"
#include "engine/FilterControl.h"
#include "engine/OutputStage.h"
#include "engine/SynthEngine.h"
#include "engine/VoiceOutput.h"

namespace tarvex {

namespace {

void writeSilence(float* left, float* right, int from, int count) {
    for (int i = from; i < count; ++i)
        left[i] = 0.0f;
    if (right != nullptr)
        for (int i = from; i < count; ++i)
            right[i] = 0.0f;
}

} // namespace

// Audio thread, between the block renderer's events; allocates nothing.
void SynthEngine::render(float* left, float* right, int count) {
    if (count <= 0 || left == nullptr) return;
    if (idle) {
        writeSilence(left, right, 0, count);
        return;
    }

    DriveBlock block;
    driveControl.blockPrologue(count, smoothCoef, driveStage, block);

    // The mode cannot change within a call: pick its loop once.
    withDriveMode(driveControl.driveMode,
                  [&]<int Mode>() { renderSamples<Mode>(left, right, count, block); });

    driveControl.driveAtBlockEnd = block.dEnd;
}

template <int Mode>
void SynthEngine::renderSamples(float* left, float* right, int count,
                                const DriveBlock& blockValues) {
    // A local copy, which the compiler knows no store to the engine can change, so its
    // products stay in registers across the passes.
    const DriveBlock block = blockValues;
    PitchMemo pitchMemo;
    for (int i = 0; i < count; ++i) {
        // ---- Control rate ----
        DriveSample drive;
        driveControl.sampleControl(block, i, count, drive);
        osc.updatePitch(pitchMemo, smoothCoef, oversampledRate);
        envelopes.advance(accented);
        if (sliding) slideSamples += 1;
        const LadderTuning tuning =
            updateLadderCoefficients(filterControl, ladder, smoothCoef, envelopes.filterEnv,
                                     envelopes.sweepEnv, envelopes.sweepDepth);
        // With the drive off the equalisers only switch off: no call for that.
        if (drive.w > 0.0)
            driveControl.updateEqualisers(eq, oversampledRate, drive, tuning.fcHz, tuning.kMax,
                                          tuning.k);
        else
            eq.eqActive = false;
        // A held note that has faded out ends by itself: its keys are forgotten.
        if (envelopes.advanceAmpEnvelope(gate)) allNotesOff();
        double driveInGain = 1.0;
        const double vcaGain = amplifier.gain(envelopes, drive.w, block.inputNorm, driveInGain);
        driveSampleGains(block, drive, driveInGain);

        // ---- Four oversampled passes ----
        // The oscillator and shelf memories live in locals for the passes, the
        // decimator's stay in their ring; its recursion runs inside each pass, next to
        // the ladder's, and its numerator only on the last one. The drive's path is
        // chosen once for the four passes, so each variant runs straight through.
        double drySum = 0.0;
        double wetSum = 0.0;
        const auto passes = [&]<DrivePath Path>() {
            OscillatorPass wave(osc, coupling, *wavetables);
            const double gainAfterFilter = filterControl.resoGain;
            double sx1 = shelf.shelfX1;
            double sy1 = shelf.shelfY1;
            DecimatorPasses dec(output.decimator);
            double out = 0.0;
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const double c = wave.step();
                const double f = ladder.process(c) * gainAfterFilter;
                const double s =
                    firstOrderStep(shelf.shelfB0, shelf.shelfB1, shelf.shelfA1, sx1, sy1, f);
                const double o = driveControl.drivePass<Mode, Path>(driveStage, eq, drive, block, s,
                                                                    driveInGain, drySum, wetSum);
                const double u = dec.push(j, vcaGain * o);
                if (j == 3) out = dec.output(u);
            }
            wave.storeTo(osc, coupling);
            shelf.shelfX1 = sx1;
            shelf.shelfY1 = sy1;
            dec.finish();
            return out;
        };
        double y;
        switch (drivePath(drive)) {
        case DrivePath::Dry:
            y = passes.template operator()<DrivePath::Dry>();
            break;
        case DrivePath::Wet:
            y = passes.template operator()<DrivePath::Wet>();
            break;
        default:
            y = passes.template operator()<DrivePath::WetEq>();
            break;
        }
        driveControl.updateEnergy(gate, drive.w, drySum, wetSum);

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
