// Block processing: hands the controls to the engine, then walks the block's events in
// time order, rendering up to each event position so that notes start on their sample.
#include "synth/MidiMessages.h"
#include "synth/Tarvex.h"

#include <algorithm>

namespace tarvex {

namespace {

// Largest stretch rendered at once when no output channel can take the audio.
constexpr int kScratchFrames = 256;

// Where the voice is written. A host may hand null channel pointers: the voice goes to
// whichever of channels 0 and 1 exist (channel 1 alone takes it as the only buffer),
// and nothing is ever written through a null pointer.
struct OutputTarget {
    float* left = nullptr;
    float* right = nullptr;
};

OutputTarget outputTarget(const mpc::ProcessContext& context) {
    OutputTarget out;
    if (context.outputs != nullptr) {
        if (context.numOutputs > 0) out.left = context.outputs[0];
        if (context.numOutputs > 1) out.right = context.outputs[1];
    }
    if (out.left == nullptr) {
        out.left = out.right;
        out.right = nullptr;
    }
    return out;
}

// Without any channel the engine still runs on a scratch buffer, so envelopes, slides
// and the sleep counter keep time with the events and the next block with buffers
// sounds as it would have. Out of line: its kilobyte of stack would otherwise be set up
// for every span that has somewhere to go.
[[gnu::noinline]] void renderUnheard(SynthEngine& engine, int count) {
    float scratch[kScratchFrames];
    while (count > 0) {
        const int n = std::min(count, kScratchFrames);
        engine.render(scratch, nullptr, n);
        count -= n;
    }
}

// Renders count frames starting at frame pos of the block.
void renderSpan(SynthEngine& engine, const OutputTarget& out, int pos, int count) {
    if (out.left != nullptr)
        engine.render(out.left + pos, out.right != nullptr ? out.right + pos : nullptr, count);
    else
        renderUnheard(engine, count);
}

} // namespace

void Tarvex::processBlock(const mpc::ProcessContext& context) {
    // Mapping the controls costs thousands of instructions (exp, pow): only when one moved.
    if (soundControlsMoved()) engine.setParams(buildControlRecord());

    // A stopping transport leaves no note hanging, before this block's own events.
    const std::uint8_t playing = context.transportPlaying != 0 ? 1 : 0;
    if (lastTransportPlaying == 1 && playing == 0) engine.allNotesOff();
    lastTransportPlaying = playing;

    const int frames = std::max(context.numFrames, 0);
    const mpc::EventRecord* events = context.events;
    const int n = events != nullptr ? std::max(context.numEvents, 0) : 0;
    const int flagged = std::min(n, kLookAheadEvents);
    if (n > 0) std::fill_n(eventConsumed, flagged, std::uint8_t{0});

    const OutputTarget out = outputTarget(context);
    int pos = 0;
    int first = 0;
    while (first < n) {
        const int e = clampOffset(events[first].offset, frames);
        if (e > pos) {
            renderSpan(engine, out, pos, e - pos);
            pos = e;
        }
        int end = first + 1;
        while (end < n && clampOffset(events[end].offset, frames) == e)
            ++end;

        // Releases before starts at one position: a note-off and the next note-on on the
        // same sample give a freshly struck note, whatever order the host listed them in.
        for (int i = first; i < end; ++i) {
            const bool flaggable = i < kLookAheadEvents;
            if (flaggable && eventConsumed[i] != 0) continue;
            const mpc::EventRecord& ev = events[i];
            if (isNoteRelease(ev)) {
                engine.noteOff(ev.data1);
                // Carried out now: a note-on earlier in this group must not find it again.
                if (flaggable) eventConsumed[i] = 1;
            } else if (isAllNotesOff(ev)) {
                engine.allNotesOff();
            }
        }
        for (int i = first; i < end; ++i) {
            const mpc::EventRecord& ev = events[i];
            if (!isNoteStart(ev)) continue;
            if (i < kLookAheadEvents) lookAheadReleases(context, i, e, flagged);
            engine.noteOn(ev.data1, ev.data2);
        }
        first = end;
    }
    if (pos < frames) renderSpan(engine, out, pos, frames - pos);

    // A light that is out, stays out and reads out needs nothing: checked here, as
    // nearly every block is such a block for both.
    const auto settled = [this](std::int32_t index, std::int32_t counter, std::int32_t last,
                                std::uint8_t lit) {
        return counter == last && lit == 0 &&
               parameters.cell(index).load(std::memory_order_relaxed) == 0.0f;
    };
    if (!settled(kParamAccentLight, engine.voice.accentCount, lastAccentCount, accentLit))
        updateIndicator(kParamAccentLight, engine.voice.accentCount, lastAccentCount, accentHold,
                        accentLit, frames);
    if (!settled(kParamSlideLight, engine.voice.slideCount, lastSlideCount, slideLit))
        updateIndicator(kParamSlideLight, engine.voice.slideCount, lastSlideCount, slideHold,
                        slideLit, frames);
    announceTheme();
}

} // namespace tarvex
