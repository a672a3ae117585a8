// Reader for Standard MIDI Files, formats 0 and 1: every track merged into one time line
// in seconds, tempo changes applied, running status understood.
#pragma once

#include "tools/common/TimedEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Reads a whole file held in memory. `name` is used only in error messages. Channel voice
// messages of every channel are kept (the instrument decides what it acts on); meta and
// system exclusive events are consumed. Throws InputError, whose message names the file
// and the byte offset (counted from 0, as a hex dump shows it) where reading failed; also
// for a track cut short by its chunk length.
Performance readMidiFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// True when the bytes start like a Standard MIDI File, so that a caller can tell a MIDI
// file from a text pattern by content rather than by its name.
bool looksLikeMidiFile(const std::vector<std::uint8_t>& bytes);
// True for a name ending in .mid, .midi or .smf (any case): read as a MIDI file whatever
// it holds, so that an empty or damaged one is reported as such, not as a pattern.
bool hasMidiFileName(const std::string& path);

} // namespace tools

namespace tools {

// Only the channel voice messages of MIDI channel `channel` (1 to 16), for a file that
// carries several parts. Throws InputError naming the channels that do have notes when
// this one has none.
Performance onlyChannel(const Performance& performance, int channel, const std::string& name);

} // namespace tools
