// The plug-in's state on disk: read at start, written so that a power cut at any moment
// leaves either the old or the new complete file.
#pragma once

#include "tools/common/Instrument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jackhost {

struct StateLoad {
    enum class Outcome { Loaded, Missing, Refused };
    Outcome outcome = Outcome::Missing;
    std::string message; // one line for the user, empty when loaded
};

// Hands the file to the plug-in as its state chunk, whole or not at all (the same bytes
// for a VST or an LV2 plug-in: Tarvex's LV2 state is its VST chunk). A file that
// cannot be read or that the plug-in refuses (damaged, or another plug-in's) is moved
// aside to FILE.bad, so that the next save cannot overwrite it; the plug-in keeps the
// sound it had.
StateLoad loadStateFile(const std::string& path, tools::Instrument& instrument);

// Writes the bytes as tarvex-render writes its files: under a temporary name beside FILE,
// flushed to the disk, renamed over FILE, the folder flushed; a link is followed to its
// file, a read-only file refused. Throws std::runtime_error with a one-line message
// naming the file.
void saveStateFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace jackhost
