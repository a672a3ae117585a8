// Shared helpers of the engine tests that need a whole engine: raw byte snapshots of
// it, rendering into vectors and note shortcuts. The signal measures are in
// SignalMeasures.h, for the tests of a stage alone.
#pragma once

#include "SignalMeasures.h"
#include "engine/SynthEngine.h"

#include <cstring>
#include <memory>
#include <vector>

namespace enginetest {

// The engine's bytes, to show that an operation changed nothing at all.
inline std::vector<unsigned char> bytesOf(const tarvex::SynthEngine& e) {
    std::vector<unsigned char> bytes(sizeof(tarvex::SynthEngine));
    std::memcpy(bytes.data(), static_cast<const void*>(&e), sizeof(tarvex::SynthEngine));
    return bytes;
}

inline std::vector<float> renderMono(tarvex::SynthEngine& e, int count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    e.render(out.data(), nullptr, count);
    return out;
}

// Every held key released: the voice falls away through its release.
inline void releaseAllKeys(tarvex::SynthEngine& e) {
    e.allNotesOff();
}

// A legato note-on as note handling performs it: only the target moves.
inline void slideTo(tarvex::SynthEngine& e, int note) {
    e.osc.targetPitch = note;
    e.voice.sliding = true;
    e.voice.slideSamples = 0;
}

inline std::unique_ptr<tarvex::SynthEngine> makeEngine() {
    return std::make_unique<tarvex::SynthEngine>();
}

} // namespace enginetest
