// Choosing the plug-in format from the --plugin argument.
#include "tools/common/OpenInstrument.h"

#include "tools/common/InputError.h"
#include "tools/common/Lv2Instrument.h"
#include "tools/common/VstInstrument.h"

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {
namespace {

// Accepts a scheme of at least two characters that starts with a letter and continues with
// letters, digits, '+', '-' or '.', followed by a colon and at least one more character. For
// example, "urn:x" passes, "C:x" fails because its scheme is one letter, and "urn:" fails because
// nothing follows the colon.
bool hasUriScheme(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return colon + 1 < text.size();
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined is not a folder.
bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// The folder test comes first, and a URI is taken only when no file or folder has that name. So an
// existing file literally named "urn:x" still opens as a VST library.
PluginKind pluginKind(const std::string& plugin) {
    if (isFolder(plugin)) return PluginKind::Lv2Bundle;
    if (hasUriScheme(plugin) && access(plugin.c_str(), F_OK) != 0) return PluginKind::Lv2Uri;
    return PluginKind::Vst;
}

std::unique_ptr<Instrument> openInstrument(const std::string& plugin, const std::string& uri,
                                           double sampleRate, std::int32_t maxBlockFrames) {
    switch (pluginKind(plugin)) {
    case PluginKind::Lv2Bundle:
        if (access((plugin + "/manifest.ttl").c_str(), F_OK) != 0)
            throw InputError(plugin + ": is a folder but not an LV2 bundle (it has no "
                                      "manifest.ttl)");
        return std::make_unique<Lv2Instrument>(lv2host::Location{plugin, uri}, plugin, sampleRate,
                                               maxBlockFrames);
    case PluginKind::Lv2Uri:
        // A URI can reach this branch either through --plugin alone or repeated in --uri as the
        // same text; a different --uri is refused.
        if (!uri.empty() && uri != plugin)
            throw InputError("--uri " + uri +
                             ": chooses a plug-in within an LV2 bundle, but "
                             "--plugin names the URI " +
                             plugin);
        return std::make_unique<Lv2Instrument>(lv2host::Location{"", plugin}, plugin, sampleRate,
                                               maxBlockFrames);
    case PluginKind::Vst:
        break;
    }
    // Reached only for a VST library, which has no plug-ins to choose among, so any --uri is
    // refused.
    if (!uri.empty())
        throw InputError("--uri " + uri + ": chooses a plug-in within an LV2 bundle, but " +
                         plugin + " is not a folder");
    return std::make_unique<VstInstrument>(plugin, maxBlockFrames);
}

} // namespace tools
