// Audio output through libsndfile, in the type and sample format chosen for it, into an
// OutputFile: the target gets the file only when it is complete.
#pragma once

#include "tools/common/OutputFile.h"
#include "tools/render/AudioFormat.h"
#include "tools/render/Dither.h"

#include <cstddef>
#include <cstdint>
#include <sndfile.h> // its handle's tag differs between libsndfile versions (1.0: SNDFILE_tag)
#include <string>
#include <vector>

namespace tools {

class AudioWriter {
  public:
    // Throws InputError naming the file when it cannot be created. `maxFrames` bounds every
    // write(), so that nothing is allocated while rendering.
    AudioWriter(const OutputTarget& target, const AudioFormat& format, int sampleRate, int channels,
                std::size_t maxFrames, bool dither);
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
    std::string path_; // the output as messages name it
    SNDFILE* sound_ = nullptr;
    int channels_;
    bool toInt16_; // 16-bit samples are made here, with dither, not by libsndfile
    bool toInt24_; // so are 24-bit ones, rounded
    Quantizer16 quantizer_;
    std::vector<std::int16_t> int16_;
    std::vector<std::int32_t> int24_;
};

} // namespace tools
