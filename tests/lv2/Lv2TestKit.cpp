/*
 * Renders one frame-timed score through a VST instance and an LV2 instance in planned blocks, then
 * compares or measures the audio. Both renderers share forEachBlock, which walks the BlockPlanner
 * and marks the single block where the transport stops, and changePrograms, which applies each due
 * program change before its block plays. In each block, parameters are set, the transport is
 * updated, MIDI is queued at block-relative offsets, the plug-in runs, and its first two outputs
 * are appended. The helpers at the end check bit identity, largest difference, finiteness and
 * peak.
 */
#include "Lv2TestKit.h"

#include "framework/Plugin.h"
#include "tools/common/Pattern.h"
#include "tools/render/DemoPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace lv2test {

// The pattern is parsed under the name "score" and converted to frame times at rate, with tailSec
// seconds of tail added.
Score patternScore(const std::string& text, double rate, double tailSec) {
    return tools::toFrames(tools::readPattern("score", text), rate, tailSec);
}

Score demoScore() {
    return patternScore(tools::demoPatternText());
}

// The instance is sized for kMaxBlock frames whatever block size a render later uses, and it is
// activated before any run.
std::unique_ptr<lv2host::Lv2Plugin> startedLv2(double rate) {
    auto lv2 = std::make_unique<lv2host::Lv2Plugin>(TARVEX_LV2_BUNDLE_PATH, tarvexlv2::kPluginUri,
                                                    rate, kMaxBlock);
    lv2->activate();
    return lv2;
}

// open must come before resume. The maxBlock passed to resume matches the block size set in the
// host options.
vsthost::VstPlugin startedVst(double rate, std::int32_t maxBlock) {
    vsthost::HostOptions options;
    options.maxBlockFrames = maxBlock;
    vsthost::VstPlugin vst(TARVEX_PLUGIN_PATH, options);
    vst.open();
    vst.resume(rate, maxBlock);
    return vst;
}

std::int32_t parameterIndex(const std::string& id) {
    // The table is built on the first call and shared by all later calls; a function-local static
    // is initialised only once.
    static const std::unique_ptr<mpc::Plugin> table(mpc::createPlugin());
    return tarvexlv2::findParameter(*table, id);
}

namespace {

// Calls play(block, stopNow) for each block of the score; stopNow is true for the
// first block at or after the transport's stop frame.
template <typename Play>
void forEachBlock(const Score& score, std::int32_t blockFrames, const Transport& transport,
                  Play play) {
    tools::BlockPlanner planner(score, blockFrames, 1024);
    tools::Block block;
    bool stopped = false;
    while (planner.next(block)) {
        // The stopped flag latches, so only one block gets stopNow. Example: with stopFrame 30000
        // and 333-frame blocks with no parameter cuts, that block is the one starting at 30303,
        // since 29970 is still before the stop.
        const bool stopNow = transport.announce && !stopped && transport.stopFrame >= 0 &&
                             block.start >= transport.stopFrame;
        stopped = stopped || stopNow;
        play(block, stopNow);
    }
}

// Calls change(p) for each program change due before this block, once.
template <typename Change>
void changePrograms(const std::vector<ProgramChange>& programs, std::size_t& next,
                    const tools::Block& block, Change change) {
    // programs must be sorted by frame, and next carries over between blocks so each change is
    // applied once. Example: a change at 9000 with 512-frame blocks is applied before the block at
    // 9216.
    while (next < programs.size() && programs[next].frame <= block.start)
        change(programs[next++]);
}

// Only the first frames samples of each output belong to this block.
void append(Audio& audio, std::span<const float> left, std::span<const float> right,
            std::int32_t frames) {
    audio.left.insert(audio.left.end(), left.begin(), left.begin() + frames);
    audio.right.insert(audio.right.end(), right.begin(), right.begin() + frames);
}

} // namespace

Audio renderVst(vsthost::VstPlugin& vst, const Score& score, std::int32_t blockFrames,
                const Transport& transport, const std::vector<ProgramChange>& programs) {
    Audio audio;
    std::size_t nextProgram = 0;
    vsthost::MidiEvents events;
    // The VST sees the time info once, before rendering: playing at tempo 120, with kRate as its
    // sample rate.
    if (transport.announce) {
        VstTimeInfo info{};
        info.sampleRate = kRate;
        info.tempo = 120.0;
        info.flags = kVstTransportPlaying | kVstTempoValid;
        vst.host().setTimeInfo(info);
    }
    forEachBlock(score, blockFrames, transport, [&](const tools::Block& block, bool stopNow) {
        changePrograms(programs, nextProgram, block,
                       [&](const ProgramChange& p) { vst.setProgram(p.program); });
        for (std::size_t i = block.paramBegin; i < block.paramEnd; ++i) {
            const tools::FrameParam& p = score.params[i];
            EXPECT_TRUE(vst.setParameterText(parameterIndex(p.param), p.text)) << p.where;
        }
        // The playing flag is cleared in the host's stored time info before process, so the
        // plug-in sees the stop in this block and in every later one.
        if (stopNow) vst.host().timeInfo().flags &= ~kVstTransportPlaying;
        events.clear();
        for (std::size_t i = block.midiBegin; i < block.midiEnd; ++i) {
            const tools::FrameMidi& m = score.midi[i];
            events.addMidi(static_cast<std::int32_t>(m.frame - block.start), m.status, m.data1,
                           m.data2);
        }
        vst.process(block.frames, events);
        append(audio, vst.output(0), vst.output(1), block.frames);
    });
    return audio;
}

Audio renderLv2(lv2host::Lv2Plugin& lv2, const Score& score, std::int32_t blockFrames,
                const Transport& transport, const std::vector<ProgramChange>& programs) {
    Audio audio;
    bool first = true;
    std::size_t nextProgram = 0;
    forEachBlock(score, blockFrames, transport, [&](const tools::Block& block, bool stopNow) {
        changePrograms(programs, nextProgram, block,
                       [&](const ProgramChange& p) { lv2.applyPreset(p.name); });
        for (std::size_t i = block.paramBegin; i < block.paramEnd; ++i) {
            const tools::FrameParam& p = score.params[i];
            // LV2 ports take plain numbers, so the text is parsed with strtod; text that is not a
            // number gives 0.
            lv2.setControl(p.param, static_cast<float>(std::strtod(p.text.c_str(), nullptr)));
        }
        // The position is sent only on the first block, at speed 1, and on the stop block, at
        // speed 0, each at that block's start frame.
        if (transport.announce && (first || stopNow)) {
            lv2host::Transport position;
            position.speed = stopNow ? 0.0f : 1.0f;
            position.frame = block.start;
            EXPECT_TRUE(lv2.addPosition(0, position));
        }
        first = false;
        for (std::size_t i = block.midiBegin; i < block.midiEnd; ++i) {
            const tools::FrameMidi& m = score.midi[i];
            const std::uint8_t bytes[3] = {m.status, m.data1, m.data2};
            EXPECT_TRUE(lv2.addMidi(m.frame - block.start, bytes));
        }
        lv2.run(static_cast<std::uint32_t>(block.frames));
        append(audio, lv2.output(0), lv2.output(1), block.frames);
    });
    return audio;
}

namespace {

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

std::string firstDifference(const Audio& a, const Audio& b) {
    // The message reports only the left lengths.
    if (a.left.size() != b.left.size() || a.right.size() != b.right.size())
        return "lengths differ: " + std::to_string(a.left.size()) + " and " +
               std::to_string(b.left.size());
    const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = {
        {&a.left, &b.left}, {&a.right, &b.right}};
    for (int ch = 0; ch < 2; ++ch) {
        const auto& [x, y] = channels[ch];
        for (std::size_t i = 0; i < x->size(); ++i) {
            // Samples are compared bit by bit, so -0 and 0 count as different, while identical NaN
            // patterns count as equal.
            if (!sameBits((*x)[i], (*y)[i])) {
                std::ostringstream out;
                out.precision(9);
                out << "channel " << ch << " frame " << i << ": " << (*x)[i] << " and " << (*y)[i];
                return out.str();
            }
        }
    }
    return "";
}

// The scan covers only the frames that both left channels share.
double maxDifference(const Audio& a, const Audio& b) {
    double worst = 0.0;
    const std::size_t n = std::min(a.left.size(), b.left.size());
    for (std::size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::fabs(double(a.left[i]) - b.left[i]));
        worst = std::max(worst, std::fabs(double(a.right[i]) - b.right[i]));
    }
    return worst;
}

bool allFinite(const Audio& audio) {
    const auto finite = [](float v) { return std::isfinite(v); };
    return std::all_of(audio.left.begin(), audio.left.end(), finite) &&
           std::all_of(audio.right.begin(), audio.right.end(), finite);
}

// The result is 0 for empty audio.
double peak(const Audio& audio) {
    double p = 0.0;
    for (float v : audio.left)
        p = std::max(p, std::fabs(double(v)));
    for (float v : audio.right)
        p = std::max(p, std::fabs(double(v)));
    return p;
}

} // namespace lv2test
