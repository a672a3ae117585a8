// File types by name and extension, and the size limits of their headers.
#include "tools/render/AudioFormat.h"

#include "tools/common/InputError.h"
#include "tools/render/Levels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tools {
namespace {

struct TypeName {
    const char* name;
    FileType type;
};

// Every extension and --type name, the first of each type being its usual one.
constexpr TypeName kNames[] = {
    {"wav", FileType::Wav},   {"wave", FileType::Wav},  {"w64", FileType::W64},
    {"rf64", FileType::Rf64}, {"flac", FileType::Flac}, {"ogg", FileType::Ogg},
    {"oga", FileType::Ogg},   {"aiff", FileType::Aiff}, {"aif", FileType::Aiff},
    {"caf", FileType::Caf},   {"au", FileType::Au},     {"snd", FileType::Au},
};

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of the last path element, without the dot; empty when there is none.
std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) return "";
    return path.substr(dot + 1);
}

// Sample data a header can describe: RIFF, AIFF and AU count bytes in 32 bits (less the
// header that the same count covers); FLAC counts frames in 36 bits; the others in 64 bits
// or not at all.
// "mp3", "txt", "mid": a short word after the dot, as opposed to "1" in "take.1".
bool looksLikeAnExtension(const std::string& extension) {
    const auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto isAlpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    return !extension.empty() && extension.size() <= 4 &&
           std::all_of(extension.begin(), extension.end(), isAlnum) &&
           std::any_of(extension.begin(), extension.end(), isAlpha);
}

std::uint64_t maxSampleBytes(FileType type) {
    constexpr std::uint64_t k32BitCount = 0xFFFFFFFFull - 4096;
    switch (type) {
    case FileType::Wav:
    case FileType::Aiff:
    case FileType::Au:
        return k32BitCount;
    default:
        return UINT64_MAX;
    }
}

std::string gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

} // namespace

std::optional<FileType> fileTypeNamed(const std::string& name) {
    const std::string wanted = lowered(name);
    for (const TypeName& n : kNames)
        if (wanted == n.name) return n.type;
    return std::nullopt;
}

const char* fileTypeName(FileType type) {
    switch (type) {
    case FileType::Wav:
        return "WAV";
    case FileType::W64:
        return "W64";
    case FileType::Rf64:
        return "RF64";
    case FileType::Flac:
        return "FLAC";
    case FileType::Ogg:
        return "Ogg Vorbis";
    case FileType::Aiff:
        return "AIFF";
    case FileType::Caf:
        return "CAF";
    case FileType::Au:
        break;
    }
    return "AU";
}

AudioFormat chooseAudioFormat(const Options& options, std::string& warning) {
    AudioFormat format;
    format.samples = options.format;
    if (!options.type.empty()) {
        const std::optional<FileType> type = fileTypeNamed(options.type);
        if (!type)
            throw UsageError("--type: '" + options.type +
                             "' is not wav, w64, rf64, flac, ogg, aiff, caf or au");
        format.type = *type;
    } else if (options.output != kStandardStream) {
        const std::string extension = extensionOf(options.output);
        // A name without a word after its dot ("take.1", /dev/null) is written as WAV; an
        // unknown word ("song.mp3") is refused rather than misnamed.
        if (const std::optional<FileType> type = fileTypeNamed(extension))
            format.type = *type;
        else if (looksLikeAnExtension(extension))
            throw UsageError(options.output + ": '." + extension +
                             "' is not a type it writes (.wav .w64 .rf64 .flac .ogg .aiff "
                             ".caf .au); name one with --type");
    }
    if (format.type == FileType::Flac && format.samples == SampleFormat::Float32)
        throw UsageError(options.output +
                         ": FLAC holds 16 or 24-bit samples, not float (use -f 16 or -f 24)");
    if (format.type == FileType::Ogg && options.formatGiven)
        warning = "-f does not apply to Ogg Vorbis, which is compressed";
    return format;
}

std::uint64_t sampleBytes(const AudioFormat& format, std::int64_t frames, int channels) {
    const std::uint64_t bytesPerSample = format.samples == SampleFormat::Int16   ? 2
                                         : format.samples == SampleFormat::Int24 ? 3
                                                                                 : 4;
    return std::uint64_t(std::max<std::int64_t>(frames, 0)) * std::uint64_t(channels) *
           bytesPerSample;
}

bool lengthFits(const AudioFormat& format, std::int64_t frames, int channels) {
    if (format.type == FileType::Ogg) return true;
    if (format.type == FileType::Flac) return std::uint64_t(frames) < (1ull << 36);
    return sampleBytes(format, frames, channels) <= maxSampleBytes(format.type);
}

void checkLengthFits(const AudioFormat& format, std::int64_t frames, int channels,
                     double sampleRate, const std::string& path) {
    if (lengthFits(format, frames, channels)) return;
    const std::uint64_t bytes = sampleBytes(format, frames, channels);
    throw InputError(path + ": the render would last " +
                     formatDuration(double(frames) / sampleRate) + " and take " + gigabytes(bytes) +
                     ", more than a " + fileTypeName(format.type) + " file can hold (" +
                     (format.type == FileType::Flac ? std::string("2^36 frames")
                                                    : gigabytes(maxSampleBytes(format.type))) +
                     "); write .w64 or .rf64 (or --type w64) instead");
}

} // namespace tools
