// Uncompressed audio written to a stream in one pass. libsndfile writes a header with
// placeholder lengths, the samples, and then goes back to fill the lengths in, which a pipe
// cannot do. The length of a render is known before it starts, so the finished header is
// made first by a dry run of libsndfile over a file of that length whose samples are thrown
// away; the stream gets that header, then the samples as they are rendered. What libsndfile
// later writes over the header is kept aside and must equal what was sent, so a stream is
// byte for byte the file the same render makes.
#pragma once

#include "tools/render/AudioFormat.h"

#include <cstdint>
#include <sndfile.h>
#include <string>
#include <vector>

namespace tools {

// Types whose bytes are a header and then the samples: all but FLAC (whose first block holds
// the audio's checksum and frame sizes, known only at the end) and Ogg Vorbis.
bool streamsHeaderFirst(FileType type);

// A file libsndfile may seek in, as it sees it; subclasses decide where the bytes go.
class VirtualFile {
  public:
    virtual ~VirtualFile() = default;
    SF_VIRTUAL_IO io() const;
    std::int64_t end() const { return end_; }

  protected:
    // `count` bytes for offset `at`; returns how many were taken.
    virtual std::int64_t put(std::int64_t at, const unsigned char* bytes, std::int64_t count) = 0;

  private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* data, sf_count_t count, void* self);
    static sf_count_t write(const void* data, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    std::int64_t position_ = 0;
    std::int64_t end_ = 0;
};

// The header libsndfile finishes a file of `frames` frames with, `info` and the commands
// given being those of the real file. Throws InputError naming `path` if it cannot.
std::vector<unsigned char> finishedHeader(SF_INFO info, std::int64_t frames, int bytesPerFrame,
                                          const std::string& path);

// Sends the finished header to `fd` at once, then each sample byte as libsndfile writes it.
class HeaderFirstStream : public VirtualFile {
  public:
    HeaderFirstStream(int fd, std::vector<unsigned char> header);
    int error() const { return error_; } // errno of a failed write, else 0
    // Called once libsndfile is set up: from now on it writes what the stream sends.
    void beginSamples() { samplesBegun_ = true; }
    // After libsndfile closed: true when every byte went out in order and the header it
    // wrote last is the one sent first.
    bool faithful() const { return inOrder_ && written_ == header_; }

  protected:
    std::int64_t put(std::int64_t at, const unsigned char* bytes, std::int64_t count) override;

  private:
    int fd_;
    std::vector<unsigned char> header_;
    std::vector<unsigned char> written_; // what libsndfile wrote over the header, last wins
    std::int64_t sent_ = 0;
    bool inOrder_ = true;
    bool samplesBegun_ = false;
    int error_ = 0;
};

} // namespace tools
