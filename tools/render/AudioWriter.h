// Audio output through libsndfile, in the type and sample format chosen for it, into an
// OutputFile: a file gets its bytes only when they are complete; a stream or device gets
// them as they are rendered when the type allows (header first, see HeaderFirstStream.h).
#pragma once

#include "tools/common/OutputFile.h"
#include "tools/render/AudioFormat.h"
#include "tools/render/Dither.h"
#include "tools/render/HeaderFirstStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sndfile.h> // its handle's tag differs between libsndfile versions (1.0: SNDFILE_tag)
#include <string>
#include <vector>

namespace tools {

class AudioWriter {
  public:
    // Throws InputError naming the file when it cannot be created. `maxFrames` bounds every
    // write(), so that nothing is allocated while rendering; exactly `totalFrames` frames
    // are written before commit().
    AudioWriter(const OutputTarget& target, const AudioFormat& format, int sampleRate, int channels,
                std::int64_t totalFrames, std::size_t maxFrames, bool dither);
    ~AudioWriter(); // without commit(), nothing reaches the target
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Interleaved frames; samples beyond full scale are clipped, not wrapped.
    void write(const float* interleaved, std::size_t frames);

    // Finishes the file and hands it to its target.
    void commit();

    const std::string& temporaryPath() const { return file_.temporaryPath(); }
    // Free bytes where the file is built (beside the output, or in the temporary folder).
    std::uint64_t freeBytes() const { return file_.freeBytes(); }

  private:
    OutputFile file_;
    std::unique_ptr<HeaderFirstStream> stream_; // set when a stream is written in one pass
    std::string path_;                          // the output as messages name it
    SNDFILE* sound_ = nullptr;
    int channels_;
    bool toInt16_; // 16-bit samples are made here, with dither, not by libsndfile
    bool toInt24_; // so are 24-bit ones, rounded
    Quantizer16 quantizer_;
    std::vector<std::int16_t> int16_;
    std::vector<std::int32_t> int24_;
};

} // namespace tools
