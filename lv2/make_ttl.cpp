// Writes the bundle's Turtle files (manifest.ttl, tarvex.ttl, presets.ttl) into the
// folder given as the only argument. Run by the build.
#include "lv2/TurtleDescription.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Opening in binary mode writes the text byte for byte with no newline translation. Closing before
// the check makes a failed final flush show in the stream state, so the error is reported here and
// not lost in the destructor.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "tarvex-lv2-ttl: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

} // namespace

// Exit status: 2 for wrong usage, 1 when a file cannot be written or any std::exception escapes, 0
// when all three files are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvex-lv2-ttl BUNDLE_DIR\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const std::unique_ptr<mpc::Plugin> plugin(mpc::createPlugin());
        // presetPorts gets the factory itself, not the instance made above, so the instance passed
        // to manifestTtl and pluginTtl is not one the preset reading used.
        const auto presets = tarvexlv2::presetPorts(&mpc::createPlugin);
        // The && chain stops at the first failed write, so the files after it are not attempted.
        const bool ok =
            writeFile(dir + "/manifest.ttl", tarvexlv2::manifestTtl(*plugin, presets)) &&
            writeFile(dir + "/tarvex.ttl", tarvexlv2::pluginTtl(*plugin)) &&
            writeFile(dir + "/presets.ttl", tarvexlv2::presetsTtl(presets));
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvex-lv2-ttl: %s\n", e.what());
        return 1;
    }
}
