// WAV output through libsndfile. The file appears under its name only when it is complete:
// samples go to a temporary file beside it, renamed over the target by commit().
#pragma once

#include "tools/Options.h"

#include <cstddef>
#include <sndfile.h>
#include <string>

namespace tools {

class WavWriter {
  public:
    // Throws std::runtime_error naming the file when it cannot be created.
    WavWriter(const std::string& path, int sampleRate, int channels, SampleFormat format);
    ~WavWriter(); // without commit(), the temporary file is removed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved frames; samples beyond full scale are clipped, not wrapped.
    void write(const float* interleaved, std::size_t frames);

    // Finishes the file and moves it to its name.
    void commit();

    const std::string& temporaryPath() const { return temporary_; }

  private:
    void discard();

    std::string path_;
    std::string temporary_;
    SNDFILE* file_ = nullptr;
    int channels_;
    bool committed_ = false;
};

} // namespace tools
