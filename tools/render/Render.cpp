// Render loop. The blocks run the plug-in the way a real-time host would; between them the
// loop draws the next events into a window that is reused, so a long score's events are
// never held all at once.
#include "tools/render/Render.h"

#include "tools/common/InputError.h"
#include "tools/render/Progress.h"

#include <chrono>
#include <vector>

namespace tools {

// Each block first applies the parameter changes the planner placed in it, then passes its due
// MIDI to the plug-in. It then interleaves the channel outputs, meters them and writes them, with
// start and stop bracketing the loop.
RenderResult render(Instrument& instrument, EventSource& events, std::int64_t totalFrames,
                    double sampleRate, std::int32_t blockSize, AudioWriter& out,
                    bool showProgress) {
    using Clock = std::chrono::steady_clock;
    instrument.start(sampleRate, blockSize);

    const int channels = instrument.channels();
    // The buffer is sized once for a full block (for example 512 frames × 2 channels = 1024
    // floats) and reused by every block.
    std::vector<float> interleaved(std::size_t(blockSize) * std::size_t(channels));
    StreamPlanner planner(events, totalFrames, blockSize, Instrument::kMaxEventsPerBlock);
    // The block's param and MIDI begin/end fields are indices into this window.
    const FrameSchedule& window = planner.window();
    ProgressBar progress(totalFrames, showProgress);
    RenderResult result;
    Clock::duration inPlugin{};
    const Clock::time_point start = Clock::now();

    Block block;
    while (planner.next(block)) {
        for (std::size_t p = block.paramBegin; p < block.paramEnd; ++p) {
            const FrameParam& change = window.params[p];
            // A negative index means the change names its parameter by text, and the instrument's
            // own setter handles a refusal. An indexed change that is refused stops the render
            // with its source location.
            if (change.index < 0)
                instrument.setParameterText(change.param, change.text, change.where);
            else if (!instrument.setParameterText(change.index, change.text))
                throw InputError(change.where + ": " + instrument.parameterName(change.index) +
                                 " does not take '" + change.text + "'");
        }
        const std::span<const FrameMidi> due(window.midi.data() + block.midiBegin,
                                             block.midiEnd - block.midiBegin);

        // Only the process call is timed, so processSec leaves out interleaving, metering and
        // writing.
        const Clock::time_point before = Clock::now();
        instrument.process(block.frames, block.start, due);
        inPlugin += Clock::now() - before;

        // Frame i of channel ch goes to i × channels + ch; in stereo, frame 3's right sample lands
        // at 7.
        for (int ch = 0; ch < channels; ++ch) {
            const std::span<const float> samples = instrument.output(ch);
            for (std::int32_t i = 0; i < block.frames; ++i)
                interleaved[std::size_t(i) * std::size_t(channels) + std::size_t(ch)] =
                    samples[std::size_t(i)];
        }
        const std::size_t count = std::size_t(block.frames) * std::size_t(channels);
        result.levels.add(interleaved.data(), count);
        // write counts frames, while the meter above counts samples.
        out.write(interleaved.data(), std::size_t(block.frames));
        result.frames += block.frames;
        progress.update(result.frames);
    }
    progress.finish();
    instrument.stop();

    result.processSec = std::chrono::duration<double>(inPlugin).count();
    result.totalSec = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

} // namespace tools
