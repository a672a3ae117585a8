// Sound options, read and applied as the renderer does.
#include "tools/jack/SoundSettings.h"

#include "tools/InputError.h"

#include <fstream>
#include <iterator>

namespace jackhost {

// Returns true when `arg` was taken. `value()` is called only for a recognised option, so an
// unknown `arg` leaves its value unread for the caller.
bool takeSoundOption(const std::string& arg, const std::function<std::string()>& value,
                     SoundOptions& sound) {
    if (arg == "-p" || arg == "--program") {
        sound.program = value();
    } else if (arg == "--param") {
        const std::string setting = value();
        // The text is split at the first '=': "a=b=c" gives name "a" and value "b=c". An empty
        // value ("cutoff=") is accepted, but an empty name ("=0.5") or a missing '=' is refused.
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0)
            throw tools::InputError("--param: '" + setting + "' is not NAME=VALUE");
        // Repeated names are all kept, in the order given, and are applied in that order.
        sound.params.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    } else if (arg == "--load-state") {
        sound.loadState = value();
    } else {
        return false;
    }
    return true;
}

void applySoundOptions(tools::Instrument& instrument, const SoundOptions& sound) {
    vsthost::VstPlugin& plugin = instrument.plugin();
    // The state comes first, then the program, then the parameters, so a named program overrides
    // the loaded chunk and each --param overrides both.
    if (!sound.loadState.empty()) {
        std::ifstream in(sound.loadState, std::ios::binary);
        if (!in) throw tools::InputError(sound.loadState + ": cannot open it for reading");
        // The file is opened in binary mode and read through istreambuf_iterator, so every byte is
        // kept, whitespace included.
        const std::vector<std::uint8_t> chunk((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        if (!plugin.setChunk(chunk))
            throw tools::InputError(sound.loadState + ": the plug-in refused this state chunk");
    }
    if (!sound.program.empty()) plugin.setProgram(instrument.findProgram(sound.program));
    for (const auto& [name, value] : sound.params)
        instrument.setParameterText(name, value, "--param " + name + "=" + value);
}

} // namespace jackhost
