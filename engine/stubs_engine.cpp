// TEMPORARY link stubs until the engine core lands; delete when implemented.
#include "engine/SynthEngine.h"
namespace tarvex {
SynthEngine::SynthEngine() {}
void SynthEngine::setSampleRate(double) {}
void SynthEngine::setParams(const ControlRecord&) {}
void SynthEngine::render(float*, float*, int) {}
void SynthEngine::resetEngine() {}
void SynthEngine::clearSignalState() {}
void SynthEngine::wakeFromIdle() {}
void SynthEngine::triggerNote(int, bool) {}
void LadderFilter::updateCoefficients(double, double) {}
double LadderFilter::process(double) { return 0.0; }
void LadderFilter::clearState() {}
} // namespace tarvex
