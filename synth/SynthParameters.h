// The synth's 21 parameters and 7 factory presets, registered by the constructor.
#pragma once

#include "framework/Plugin.h"

namespace tarvex {

// Registers parameters 0..20 in index order.
void registerSynthParameters(mpc::Plugin& plugin);
// Registers the 7 presets (after the parameters).
void registerSynthPresets(mpc::Plugin& plugin);

} // namespace tarvex
