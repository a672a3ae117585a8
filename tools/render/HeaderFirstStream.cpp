// The dry run and the one-pass stream behind libsndfile's virtual I/O.
#include "tools/render/HeaderFirstStream.h"

#include "tools/common/InputError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tools {
namespace {

// A header that grows past this is not a header: the dry run stops there.
constexpr std::int64_t kMaxHeaderBytes = 1 << 20;

// Keeps the bytes written below `limit` (everything, until the limit is set); the samples
// beyond it are counted only.
class HeaderRecorder : public VirtualFile {
  public:
    std::vector<unsigned char> bytes;
    std::int64_t limit = kMaxHeaderBytes;

  protected:
    std::int64_t put(std::int64_t at, const unsigned char* data, std::int64_t count) override {
        const std::int64_t kept = std::clamp<std::int64_t>(limit - at, 0, count);
        if (kept > 0) {
            if (std::int64_t(bytes.size()) < at + kept) bytes.resize(std::size_t(at + kept));
            std::memcpy(bytes.data() + at, data, std::size_t(kept));
        }
        return count;
    }
};

} // namespace

bool streamsHeaderFirst(FileType type) {
    return type != FileType::Flac && type != FileType::Ogg;
}

SF_VIRTUAL_IO VirtualFile::io() const {
    return SF_VIRTUAL_IO{&VirtualFile::length, &VirtualFile::seek, &VirtualFile::read,
                         &VirtualFile::write, &VirtualFile::tell};
}

sf_count_t VirtualFile::length(void* self) {
    return static_cast<VirtualFile*>(self)->end_;
}

sf_count_t VirtualFile::seek(sf_count_t offset, int whence, void* self) {
    VirtualFile& file = *static_cast<VirtualFile*>(self);
    const std::int64_t base = whence == SEEK_CUR   ? file.position_
                              : whence == SEEK_END ? file.end_
                                                   : 0;
    if (base + offset < 0) return -1;
    file.position_ = base + offset;
    return file.position_;
}

sf_count_t VirtualFile::read(void*, sf_count_t, void*) {
    return 0; // a stream cannot be read back; nothing libsndfile writes here needs to
}

sf_count_t VirtualFile::write(const void* data, sf_count_t count, void* self) {
    VirtualFile& file = *static_cast<VirtualFile*>(self);
    const std::int64_t taken =
        file.put(file.position_, static_cast<const unsigned char*>(data), count);
    file.position_ += taken;
    file.end_ = std::max(file.end_, file.position_);
    return taken;
}

sf_count_t VirtualFile::tell(void* self) {
    return static_cast<VirtualFile*>(self)->position_;
}

std::vector<unsigned char> finishedHeader(SF_INFO info, std::int64_t frames, int bytesPerFrame,
                                          const std::string& path) {
    HeaderRecorder recorder;
    SF_VIRTUAL_IO io = recorder.io();
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &recorder);
    if (sound == nullptr)
        throw InputError(path + ": cannot write this type to a stream: " + sf_strerror(nullptr));
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Silence as raw bytes, in whole frames: libsndfile counts them as it would samples.
    const std::int64_t chunkFrames = 16384;
    const std::vector<unsigned char> silence(std::size_t(chunkFrames * bytesPerFrame));
    bool ok = true;
    for (std::int64_t left = frames; left > 0 && ok;) {
        const std::int64_t now = std::min(left, chunkFrames);
        ok = sf_write_raw(sound, silence.data(), now * bytesPerFrame) == now * bytesPerFrame;
        // The header is what lies before the first samples (libsndfile may write it only
        // with them).
        if (left == frames) recorder.limit = recorder.end() - now * bytesPerFrame;
        left -= now;
    }
    const int closeError = sf_close(sound);
    if (frames == 0) recorder.limit = recorder.end();
    if (!ok || closeError != 0 || recorder.limit <= 0 || recorder.limit >= kMaxHeaderBytes)
        throw InputError(path + ": cannot make the header of a stream of this type");
    recorder.bytes.resize(std::size_t(recorder.limit));
    return recorder.bytes;
}

HeaderFirstStream::HeaderFirstStream(int fd, std::vector<unsigned char> header)
    : fd_(fd), header_(std::move(header)), written_(header_.size()) {
    const unsigned char* bytes = header_.data();
    std::size_t size = header_.size();
    while (size > 0 && error_ == 0) {
        const ssize_t sent = ::write(fd_, bytes, size);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            error_ = sent < 0 ? errno : EIO;
            break;
        }
        bytes += sent;
        size -= std::size_t(sent);
    }
    sent_ = std::int64_t(header_.size());
}

std::int64_t HeaderFirstStream::put(std::int64_t at, const unsigned char* bytes,
                                    std::int64_t count) {
    if (error_ != 0) return 0;
    const std::int64_t headerSize = std::int64_t(header_.size());
    // Over the header: kept aside, compared when the file is finished.
    const std::int64_t over = std::clamp<std::int64_t>(headerSize - at, 0, count);
    if (over > 0) std::memcpy(written_.data() + at, bytes, std::size_t(over));
    std::int64_t done = over;
    if (done == count) return count;
    // Before the samples, libsndfile may write a longer header that it shortens again (the
    // peak chunk, dropped): the samples will cover those bytes.
    if (!samplesBegun_) return count;
    // Past it: only ever at the end of what was sent, or the stream would differ from a file.
    if (at + done != sent_) {
        inOrder_ = false;
        return 0;
    }
    while (done < count) {
        const ssize_t sent = ::write(fd_, bytes + done, std::size_t(count - done));
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            error_ = sent < 0 ? errno : EIO;
            break;
        }
        done += sent;
        sent_ += sent;
    }
    return done;
}

} // namespace tools
