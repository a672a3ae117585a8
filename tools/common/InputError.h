// The one error type of the renderer's readers: a complete, one-line message that already
// names the file and the line or byte where the input went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace tools {

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line that asks for something contradictory or impossible (a type no writer
// has, float samples in FLAC, a channel of a step pattern): the program's usage error,
// found only once options meet each other or the input.
struct UsageError : InputError {
    using InputError::InputError;
};

} // namespace tools
