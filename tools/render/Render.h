// The render loop: a frame schedule played through an instrument into an audio file.
#pragma once

#include "tools/common/Instrument.h"
#include "tools/common/Schedule.h"
#include "tools/render/AudioWriter.h"
#include "tools/render/Levels.h"

#include <cstdint>
#include <string>

namespace tools {

struct RenderResult {
    std::int64_t frames = 0;
    LevelMeter levels;
    double processSec = 0.0; // wall time spent inside the plug-in
    double totalSec = 0.0;   // wall time of the whole loop, file writing included
};

// Configures the instrument for the rate and block size, then renders `totalFrames` frames
// in blocks, drawing the events from `events` as it goes and applying the parameter changes
// on their frames. Throws InputError when the instrument refuses a parameter text.
RenderResult render(Instrument& instrument, EventSource& events, std::int64_t totalFrames,
                    double sampleRate, std::int32_t blockSize, AudioWriter& out, bool showProgress);

} // namespace tools
