// WAV writing with a temporary name, so that a failed render leaves no partial file.
#include "tools/WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tools {
namespace {

// Int24, and any value outside the enum, falls out of the switch to 24-bit PCM.
int sndfileFormat(SampleFormat format) {
    switch (format) {
    case SampleFormat::Int16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SampleFormat::Float32:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case SampleFormat::Int24:
        break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
}

} // namespace

WavWriter::WavWriter(const std::string& path, int sampleRate, int channels, SampleFormat format)
    : path_(path), channels_(channels) {
    // The temporary file sits in the target's folder, so that the final rename stays on one
    // file system and is atomic.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<char> pattern(folder.begin(), folder.end());
    // For example, "out/song.wav" becomes "out/.song.wav.partial-XXXXXX". mkstemp replaces the X's
    // in place, which is why the pattern is a writable, NUL-terminated vector.
    const std::string suffix = "." + base + ".partial-XXXXXX";
    pattern.insert(pattern.end(), suffix.begin(), suffix.end());
    pattern.push_back('\0');
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error(path + ": cannot create a file there: " + std::strerror(errno));
    temporary_ = pattern.data();
    // mkstemp makes the file private; give it the permissions a new file normally gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(format);
    // SF_TRUE hands the descriptor to libsndfile, which closes it with the file; the failure path
    // below closes it itself.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        close(fd);
        std::remove(temporary_.c_str());
        throw std::runtime_error(path + ": cannot write a WAV file: " + reason);
    }
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavWriter::~WavWriter() {
    // A commit() that threw part way also lands here, so a failed close or rename still removes
    // the temporary file.
    if (!committed_) discard();
}

void WavWriter::discard() {
    if (file_ != nullptr) sf_close(file_);
    // Cleared so that a second discard, or one after commit() closed the file, never closes it
    // twice.
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void WavWriter::write(const float* interleaved, std::size_t frames) {
    const sf_count_t written = sf_writef_float(file_, interleaved, sf_count_t(frames));
    if (written != sf_count_t(frames))
        throw std::runtime_error(path_ + ": writing failed: " + sf_strerror(file_));
}

void WavWriter::commit() {
    sf_write_sync(file_);
    const int closeError = sf_close(file_);
    // Cleared before the error check, so the destructor's discard() does not close the handle
    // again.
    file_ = nullptr;
    if (closeError != 0)
        throw std::runtime_error(path_ +
                                 ": finishing the file failed: " + sf_error_number(closeError));
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0)
        throw std::runtime_error(
            path_ + ": cannot move the finished file into place: " + std::strerror(errno));
    // Set only after the rename succeeds; until then the destructor removes the temporary file.
    committed_ = true;
}

} // namespace tools
