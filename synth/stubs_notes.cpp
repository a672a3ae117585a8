// TEMPORARY link stubs until note handling and block processing land; delete when implemented.
#include "synth/Tarvex.h"
namespace tarvex {
void SynthEngine::noteOn(int, int) {}
void SynthEngine::noteOff(int) {}
void Tarvex::processBlock(const mpc::ProcessContext&) {}
void Tarvex::lookAheadReleases(const mpc::ProcessContext&, int, int, int) {}
void Tarvex::updateIndicator(std::int32_t, std::int32_t, std::int32_t&, std::int32_t&, std::uint8_t&, std::int32_t) {}
void Tarvex::announceTheme() {}
void Tarvex::rearmIndicators() {}
void Tarvex::allNotesOff() {}
} // namespace tarvex
