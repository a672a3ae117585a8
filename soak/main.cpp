// tarvex-soak: plays a long randomized session through the plug-in and checks every
// sample. Exit status 0 when the whole session passed.
//
//   tarvex-soak [--seconds S] [--seed N] [--plugin PATH]
//
// S is wall-clock time (default 120, or TARVEX_SOAK_SECONDS); N seeds the session
// (default random, or TARVEX_SOAK_SEED) and is printed, so a failure can be replayed.
#include "host/LoadError.h"
#include "soak/SoakSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

void printLine(const std::string& line) {
    std::printf("soak: %s\n", line.c_str());
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: tarvex-soak [--seconds S] [--seed N] [--plugin PATH]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    soak::SoakOptions options;
    options.pluginPath = TARVEX_PLUGIN_PATH;
    if (const char* s = std::getenv("TARVEX_SOAK_SECONDS")) options.wallSeconds = std::atof(s);
    if (const char* s = std::getenv("TARVEX_SOAK_SEED")) {
        options.seed = std::strtoull(s, nullptr, 0);
    } else {
        options.seed =
            (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    }
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            options.wallSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 0);
        } else if (std::strcmp(argv[i], "--plugin") == 0 && hasValue) {
            options.pluginPath = argv[++i];
        } else {
            return usage();
        }
    }
    if (!(options.wallSeconds > 0.0)) return usage();
    options.progress = &printLine;

    char start[512];
    std::snprintf(start, sizeof start, "%s for %.0f s, seed %llu", options.pluginPath.c_str(),
                  options.wallSeconds, static_cast<unsigned long long>(options.seed));
    printLine(start);
    try {
        const soak::SoakReport report = soak::runSoak(options);
        printLine(report.summary());
        if (!report.passed) {
            std::printf("soak: FAILED: %s (seed %llu)\n", report.failure.c_str(),
                        static_cast<unsigned long long>(options.seed));
            return 1;
        }
        std::printf("soak: passed\n");
        return 0;
    } catch (const vsthost::LoadError& e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 1;
    }
}
