// The one error type of the host library: a plug-in that cannot be loaded or created.
#pragma once

#include <stdexcept>
#include <string>

namespace vsthost {

// Thrown while loading or creating a plug-in, never from the block path. The message
// names the plug-in and says what went wrong, ready to show to a user.
class LoadError : public std::runtime_error {
  public:
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vsthost
