// Parsing of the sound-setting options shared by the command-line tools.
#include "tools/common/SoundOptions.h"

#include "tools/common/InputError.h"

namespace tools {

// Each matched option calls `value` exactly once to take its argument; an unmatched one returns
// false without calling it, so the caller can offer the same argument to its other options. A
// repeated -p or --load-state keeps the last one, and each --param is appended in order.
bool takeSoundOption(const std::string& arg, const std::function<std::string()>& value,
                     SoundOptions& sound) {
    if (arg == "-p" || arg == "--program") {
        sound.program = value();
    } else if (arg == "--param") {
        const std::string setting = value();
        const std::size_t equals = setting.find('=');
        // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c". An empty value
        // ("cutoff=") passes through as empty text, but an empty name ("=30") is refused.
        if (equals == std::string::npos || equals == 0)
            throw InputError("--param: '" + setting + "' is not NAME=VALUE");
        sound.params.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    } else if (arg == "--load-state") {
        sound.loadState = value();
    } else {
        return false;
    }
    return true;
}

const char* soundOptionsHelp() {
    return R"(  -p, --program P         program by name or number, as --list-programs shows
      --param NAME=VALUE  set a parameter as typed in a host, e.g. --param cutoff=30
                          (NAME: a name from --list-params, spaces optional, or its
                          index; choices and On/Off in any case)
      --load-state FILE   load a state chunk before -p and --param apply
)";
}

} // namespace tools
