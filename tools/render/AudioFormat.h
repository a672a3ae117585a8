// The audio file types the renderer writes, chosen by the output's extension or by name,
// and how long a render each of them can hold.
#pragma once

#include "tools/render/Options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tools {

enum class FileType { Wav, W64, Rf64, Flac, Ogg, Aiff, Caf, Au };

struct AudioFormat {
    FileType type = FileType::Wav;
    SampleFormat samples = SampleFormat::Int24; // not used by Ogg Vorbis, which is compressed
};

// The type a name given to --type stands for ("wav", "FLAC", "aif"...); nullopt if none.
std::optional<FileType> fileTypeNamed(const std::string& name);
const char* fileTypeName(FileType type); // "WAV", "FLAC"...

// The type and sample format of the output: --type wins, then the path's extension, then
// WAV (for standard output, a device or a name without extension). Throws InputError for
// an unknown type or extension and for a sample format the type cannot hold. `warning` is
// set when -f does not apply.
AudioFormat chooseAudioFormat(const Options& options, std::string& warning);

// Bytes of sample data a render of `frames` frames needs (an estimate for compressed types:
// the uncompressed size).
std::uint64_t sampleBytes(const AudioFormat& format, std::int64_t frames, int channels);

// Whether a render of `frames` frames fits the type.
bool lengthFits(const AudioFormat& format, std::int64_t frames, int channels);

// Throws InputError when a render of `frames` frames does not fit the type, with the length
// and size it would have and the types that would hold it.
void checkLengthFits(const AudioFormat& format, std::int64_t frames, int channels,
                     double sampleRate, const std::string& path);

} // namespace tools
