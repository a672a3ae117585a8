// Render loop. Everything it needs is allocated before the first block, so that the
// blocks themselves run the plug-in the way a real-time host would.
#include "tools/Render.h"

#include "tools/InputError.h"
#include "tools/Progress.h"

#include <chrono>
#include <vector>

namespace tools {

// Events per block, safely below what instruments queue between two blocks.
constexpr std::size_t kMaxEventsPerBlock = 512;

// Resumes the plug-in and allocates every buffer once. Then, for each planned block, it applies
// parameter changes, queues MIDI, runs process() and writes interleaved output. The plug-in is
// stopped and switched off only after the last block.
RenderResult render(Instrument& instrument, const FrameSchedule& schedule, double sampleRate,
                    std::int32_t blockSize, AudioWriter& out, bool showProgress) {
    using Clock = std::chrono::steady_clock;
    vsthost::VstPlugin& plugin = instrument.plugin();
    plugin.resume(sampleRate, blockSize);

    const int channels = instrument.channels();
    std::vector<float> interleaved(std::size_t(blockSize) * std::size_t(channels));
    vsthost::MidiEvents events(kMaxEventsPerBlock);
    BlockPlanner planner(schedule, blockSize, kMaxEventsPerBlock);
    ProgressBar progress(schedule.totalFrames, showProgress);
    RenderResult result;
    Clock::duration inPlugin{};
    const Clock::time_point start = Clock::now();

    Block block;
    while (planner.next(block)) {
        for (std::size_t p = block.paramBegin; p < block.paramEnd; ++p) {
            const FrameParam& change = schedule.params[p];
            // A negative index makes the instrument look the parameter up by name at this point;
            // otherwise the index is used directly. Changes are applied before the block's audio,
            // so they hold from its first frame.
            if (change.index < 0)
                instrument.setParameterText(change.param, change.text, change.where);
            else if (!plugin.setParameterText(change.index, change.text))
                throw InputError(change.where + ": " + plugin.parameterName(change.index) +
                                 " does not take '" + change.text + "'");
        }
        events.clear();
        for (std::size_t e = block.midiBegin; e < block.midiEnd; ++e) {
            const FrameMidi& m = schedule.midi[e];
            // Offsets are relative to the block start, and an event scheduled before it is clamped
            // to 0: with start 1024, frame 1100 gives 76.
            const std::int64_t offset = m.frame > block.start ? m.frame - block.start : 0;
            events.addMidi(static_cast<std::int32_t>(offset), m.status, m.data1, m.data2);
        }

        const Clock::time_point before = Clock::now();
        plugin.process(block.frames, events);
        // Only process() time is summed, so processSec can be set against totalSec, which also
        // covers event building and writing.
        inPlugin += Clock::now() - before;

        // Frame i of channel ch lands at i*channels+ch: in stereo, frame 3 of the right channel is
        // element 7.
        for (int ch = 0; ch < channels; ++ch) {
            const std::span<const float> samples = plugin.output(ch);
            for (std::int32_t i = 0; i < block.frames; ++i)
                interleaved[std::size_t(i) * std::size_t(channels) + std::size_t(ch)] =
                    samples[std::size_t(i)];
        }
        const std::size_t count = std::size_t(block.frames) * std::size_t(channels);
        result.levels.add(interleaved.data(), count);
        // The writer counts frames, while the level meter above counts samples.
        out.write(interleaved.data(), std::size_t(block.frames));
        result.frames += block.frames;
        progress.update(result.frames);
    }
    progress.finish();
    plugin.stopProcess();
    plugin.mainsOff();

    result.processSec = std::chrono::duration<double>(inPlugin).count();
    result.totalSec = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

} // namespace tools
