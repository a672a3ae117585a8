// The one error type of the renderer's readers: a complete, one-line message that already
// names the file and the line or byte where the input went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace tools {

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace tools
