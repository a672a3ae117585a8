// The last steps of an output sample that act on the voice as a whole: the guard
// against non-finite values and the silence detection.
#pragma once

#include "engine/SynthEngine.h"

#include <cmath>

namespace tarvex {

// A non-finite sample resets the engine (muted until the next note) and is written as
// 0; magnitudes below 1e-12 become exact zeros, as does the amplifier envelope.
inline double guardOutput(SynthEngine& e, double out, bool& nonFinite) {
    nonFinite = !std::isfinite(out);
    if (nonFinite) {
        e.resetEngine();
        out = 0.0;
    } else if (std::fabs(out) < 1e-12) {
        out = 0.0;
    }
    if (e.envelopes.ampEnv < 1e-12) e.envelopes.ampEnv = 0.0;
    return out;
}

// 4411 quiet samples in a row put the engine to sleep. Quiet: no gate, a tiny output
// before the limiter and a faded amplifier envelope; a non-finite sample is not quiet.
inline void detectSilence(SynthEngine& e, double peak, bool nonFinite) {
    const bool quiet = !e.voice.gate && peak < 1e-6 && e.envelopes.ampEnv < 1e-5 && !nonFinite;
    if (!quiet) {
        e.silentSamples = 0;
        return;
    }
    if (e.silentSamples >= 4410) e.idle = true;
    e.silentSamples += 1;
}

} // namespace tarvex
