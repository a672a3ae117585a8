// The options that set the sound, as tarvex-render takes them: -p/--program, --param and
// --load-state. Kept in one place so that both programs read and apply them alike.
#pragma once

#include "tools/Instrument.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace jackhost {

struct SoundOptions {
    std::string program; // a name or number; empty keeps the plug-in's own
    std::vector<std::pair<std::string, std::string>> params; // name or index, value text
    std::string loadState;
};

// Reads one of the options above into `sound`; `value` fetches the option's value.
// False when `arg` is not one of them. Throws InputError for a malformed value.
bool takeSoundOption(const std::string& arg, const std::function<std::string()>& value,
                     SoundOptions& sound);

// Loads the state, then selects the program, then sets the parameters, each as
// tarvex-render does. Throws InputError with a one-line message.
void applySoundOptions(tools::Instrument& instrument, const SoundOptions& sound);

} // namespace jackhost
