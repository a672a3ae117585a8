// The options that set the instrument's sound before it plays: a program, a saved state and
// single parameter values. Every tool that plays the instrument takes them with the same
// spelling, so that a line tried with one tool works with the others.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct SoundOptions {
    std::string program; // a program's name or number; empty leaves the plug-in's own
    std::vector<std::pair<std::string, std::string>> params; // name or index, value text
    std::string loadState;                                   // a state chunk file to load first
};

// Takes `arg` when it is one of -p/--program, --param or --load-state, reading its value
// through `value` (which throws when there is none); false for any other argument.
// Throws InputError for a malformed --param.
bool takeSoundOption(const std::string& arg, const std::function<std::string()>& value,
                     SoundOptions& sound);

// The help lines for these options, aligned with the rest of a tool's --help.
const char* soundOptionsHelp();

} // namespace tools
