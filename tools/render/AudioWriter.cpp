// libsndfile writes every type; it gets a seekable descriptor, so that it can finish the
// header at the end even when the target is a pipe.
#include "tools/render/AudioWriter.h"

#include "tools/common/InputError.h"

#include <sndfile.h>
#include <unistd.h>

namespace tools {
namespace {

// Ogg returns at once with the Vorbis codec, whatever the sample format, so its samples are never
// given a PCM subtype. Every other type keeps its container in `major` and gets a sample subtype
// from the second switch, for example FLAC with Int16 gives SF_FORMAT_FLAC | SF_FORMAT_PCM_16.
int sndfileFormat(const AudioFormat& format) {
    int major = SF_FORMAT_WAV;
    switch (format.type) {
    case FileType::Wav:
        break;
    case FileType::W64:
        major = SF_FORMAT_W64;
        break;
    case FileType::Rf64:
        major = SF_FORMAT_RF64;
        break;
    case FileType::Flac:
        major = SF_FORMAT_FLAC;
        break;
    case FileType::Ogg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case FileType::Aiff:
        major = SF_FORMAT_AIFF;
        break;
    case FileType::Caf:
        major = SF_FORMAT_CAF;
        break;
    case FileType::Au:
        major = SF_FORMAT_AU;
        break;
    }
    switch (format.samples) {
    case SampleFormat::Int16:
        return major | SF_FORMAT_PCM_16;
    case SampleFormat::Float32:
        return major | SF_FORMAT_FLOAT;
    case SampleFormat::Int24:
        break;
    }
    // Int24 breaks out of the switch and ends here.
    return major | SF_FORMAT_PCM_24;
}

} // namespace

// toInt16_ and toInt24_ are false for Ogg, so Ogg samples take the float path in write() whatever
// sample format was asked for.
AudioWriter::AudioWriter(const OutputTarget& target, const AudioFormat& format, int sampleRate,
                         int channels, std::size_t maxFrames, bool dither)
    : file_(target),
      path_(target.kind == OutputTarget::Kind::StandardOutput ? "standard output" : target.path),
      channels_(channels),
      toInt16_(format.samples == SampleFormat::Int16 && format.type != FileType::Ogg),
      toInt24_(format.samples == SampleFormat::Int24 && format.type != FileType::Ogg),
      quantizer_(dither) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(format);
    // An unsupported combination of type and samples is refused here, naming the type, before any
    // descriptor is duplicated or opened.
    if (!sf_format_check(&info))
        throw InputError(target.path + ": libsndfile cannot write " + fileTypeName(format.type) +
                         " with these samples");
    // libsndfile closes its own copy of the descriptor; the file keeps the original.
    const int fd = dup(file_.fd());
    // With SF_TRUE, sf_close closes the duplicate. When dup fails, sound_ stays null and the error
    // below is thrown.
    sound_ = fd >= 0 ? sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE) : nullptr;
    if (sound_ == nullptr) {
        // The duplicate is released here, and file_ still owns the original.
        if (fd >= 0) close(fd);
        throw InputError(target.path + ": cannot write a " + fileTypeName(format.type) +
                         " file: " + sf_strerror(nullptr));
    }
    // Makes libsndfile clip the float path at full scale. The 16- and 24-bit paths clip in their
    // own conversions.
    sf_command(sound_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The buffers are sized once, so write() must never be given more than maxFrames frames. For
    // example, 4096 frames of stereo take 8192 entries.
    if (toInt16_) int16_.resize(maxFrames * std::size_t(channels));
    if (toInt24_) int24_.resize(maxFrames * std::size_t(channels));
}

// Without commit(), sound_ is still open and is closed here, and file_ is never committed.
// commit() sets sound_ to null, so it is not closed twice.
AudioWriter::~AudioWriter() {
    if (sound_ != nullptr) sf_close(sound_);
}

void AudioWriter::write(const float* interleaved, std::size_t frames) {
    sf_count_t written = 0;
    if (toInt16_) {
        const std::size_t count = frames * std::size_t(channels_);
        // Samples go through the quantizer in order, one call each, so its dither sequence, and
        // with it the file, is the same on every render.
        for (std::size_t i = 0; i < count; ++i)
            int16_[i] = quantizer_(interleaved[i]);
        written = sf_writef_short(sound_, int16_.data(), sf_count_t(frames));
    } else if (toInt24_) {
        const std::size_t count = frames * std::size_t(channels_);
        for (std::size_t i = 0; i < count; ++i)
            int24_[i] = toInt24Word(interleaved[i]);
        written = sf_writef_int(sound_, int24_.data(), sf_count_t(frames));
    } else {
        // Float32 output and Ogg take this path, and their samples go to libsndfile unchanged.
        written = sf_writef_float(sound_, interleaved, sf_count_t(frames));
    }
    // Named as the user named it: the hidden file it is built in means nothing to them.
    if (written != sf_count_t(frames))
        throw InputError(path_ + ": writing failed: " + sf_strerror(sound_));
}

void AudioWriter::commit() {
    // Closing lets libsndfile seek back and finish the header. sound_ is cleared before any throw,
    // so the destructor does not close it again.
    const int closeError = sf_close(sound_);
    sound_ = nullptr;
    if (closeError != 0)
        throw InputError(path_ + ": finishing the file failed: " + sf_error_number(closeError));
    // The target gets the file only after libsndfile has closed it without error.
    file_.commit();
}

} // namespace tools
