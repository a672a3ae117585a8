// The soak session: phrases of random notes, slides, accents and controller noise over
// automation of every parameter, program changes, chunk loads, sample-rate and block
// size changes, with every sample checked and regular checks that a released voice
// falls to exact silence.
#include "soak/SoakSession.h"

#include "host/VstPlugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
using vsthost::MidiEvents;
using vsthost::VstPlugin;

// The output limiter's ceiling: no sample may exceed it, whatever the input.
constexpr float kOutputCeiling = 0.891f;
constexpr std::int32_t kMaxBlockFrames = 4096;
constexpr std::int32_t kNumParameters = 21;
constexpr std::int32_t kNumPrograms = 7;
// A released voice must be silent well within this much audio: the longest release
// and the output filters' tails take about a second.
constexpr double kSilenceDeadlineSeconds = 12.0;
// Exact zeros for this long count as fallen silent; then this much more must stay so.
constexpr double kSilentRunSeconds = 0.2;
constexpr double kStaysSilentSeconds = 0.5;

const double kRates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
const std::int32_t kBlockSizes[] = {32, 37, 64, 128, 256, 333, 512, 1024, 2048, 4096};
// Hosts that split blocks at every automation point; played in short phrases only.
const std::int32_t kTinyBlockSizes[] = {1, 2, 7, 13};

struct PendingOff {
    std::int64_t atFrame; // absolute frame at the current rate
    std::uint8_t note;
    std::uint8_t channel;
};

// How one phrase is played; drawn afresh for every phrase.
struct PhraseStyle {
    double seconds;
    bool randomBlockSizes;
    std::int32_t blockSize;
    double notesPerSecond;
    double automationPerBlock; // chance that a block carries parameter writes
    double accentShare;
    int lowNote;
    int noteSpan;
};

class Session {
  public:
    explicit Session(const SoakOptions& options)
        : options_(options), rng_(options.seed),
          plugin_(options.pluginPath, vsthost::HostOptions{.maxBlockFrames = kMaxBlockFrames}),
          events_(4096) {}

    SoakReport run();

  private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    int uniformInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    PhraseStyle drawStyle();
    void changeConfiguration(const PhraseStyle& style);
    bool playPhrase(const PhraseStyle& style, Clock::time_point end);
    bool silenceCheck();
    bool playBlock(std::int32_t frames, bool newNotes, double notesPerSecond,
                   const PhraseStyle& style);
    void addNotes(std::int32_t frames, double notesPerSecond, const PhraseStyle& style);
    void addDueReleases(std::int32_t frames);
    void addControllerNoise(std::int32_t frames);
    void automate(const PhraseStyle& style);
    void programsAndState(std::int32_t frames);
    bool checkBlock(std::int32_t frames);
    bool fail(const std::string& what);
    void maybeReportProgress();

    const SoakOptions& options_;
    std::mt19937_64 rng_;
    VstPlugin plugin_;
    MidiEvents events_;
    SoakReport report_;
    std::vector<PendingOff> pending_;
    std::vector<std::vector<std::uint8_t>> savedChunks_;
    std::int64_t now_ = 0; // frames played at the current rate
    double rate_ = 44100.0;
    bool leftOn_ = true;
    bool rightOn_ = true;
    // A slow sweep of one parameter across blocks, as a host's automation lane plays it.
    std::int32_t sweepParam_ = 1;
    float sweepValue_ = 0.5f;
    float sweepStep_ = 0.001f;
    Clock::time_point start_;
    Clock::time_point nextProgress_;
};

std::string formatFailure(const char* what, double value) {
    char text[128];
    std::snprintf(text, sizeof text, "%s (%.9g)", what, value);
    return text;
}

PhraseStyle Session::drawStyle() {
    PhraseStyle s{};
    s.seconds = uniform(0.5, 8.0);
    s.randomBlockSizes = chance(0.3);
    s.blockSize = kBlockSizes[uniformInt(0, std::size(kBlockSizes) - 1)];
    if (chance(0.05)) {
        s.randomBlockSizes = false;
        s.blockSize = kTinyBlockSizes[uniformInt(0, std::size(kTinyBlockSizes) - 1)];
        s.seconds = uniform(0.05, 0.2);
    }
    // From sparse lines to dense runs where nearly every note overlaps the last.
    s.notesPerSecond = chance(0.2) ? uniform(10.0, 40.0) : uniform(0.5, 10.0);
    s.automationPerBlock = chance(0.3) ? 1.0 : uniform(0.0, 0.5);
    s.accentShare = uniform(0.0, 0.8);
    s.lowNote = uniformInt(12, 60);
    s.noteSpan = uniformInt(1, 36);
    return s;
}

// Between phrases: sample rate (with or without the mains cycle a DAW does), block size
// announcements, transport and time information, and the channels the host hands over.
void Session::changeConfiguration(const PhraseStyle& style) {
    if (chance(0.3)) {
        const double rate = kRates[uniformInt(0, std::size(kRates) - 1)];
        if (chance(0.5)) {
            plugin_.resume(rate, style.blockSize);
        } else {
            plugin_.setSampleRate(static_cast<float>(rate));
            plugin_.host().timeInfo().sampleRate = rate;
        }
        // Frames are counted at the rate they were played at; pending releases keep
        // their distance in frames.
        rate_ = rate;
        ++report_.rateChanges;
    } else if (chance(0.2)) {
        plugin_.setBlockSize(chance(0.8) ? style.blockSize : uniformInt(-5, kMaxBlockFrames * 2));
    } else if (chance(0.1)) {
        plugin_.mainsOff();
        plugin_.mainsOn();
    }

    const int timeMode = uniformInt(0, 3);
    if (timeMode == 0) {
        plugin_.host().clearTimeInfo();
    } else {
        VstTimeInfo info = plugin_.host().timeInfo();
        info.sampleRate = rate_;
        info.tempo = uniform(60.0, 180.0);
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        // Stopping a playing transport releases the voice; starting it changes nothing.
        info.flags = kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid |
                     (timeMode >= 2 ? kVstTransportPlaying : 0);
        plugin_.host().setTimeInfo(info);
    }

    leftOn_ = !chance(0.05);
    rightOn_ = !chance(0.1);
    plugin_.setOutputEnabled(0, leftOn_);
    plugin_.setOutputEnabled(1, rightOn_);
}

void Session::addDueReleases(std::int32_t frames) {
    auto due = std::partition(pending_.begin(), pending_.end(),
                              [&](const PendingOff& p) { return p.atFrame >= now_ + frames; });
    for (auto it = due; it != pending_.end(); ++it) {
        const auto offset =
            static_cast<std::int32_t>(std::max<std::int64_t>(it->atFrame - now_, 0));
        if (chance(0.2)) {
            events_.noteOn(offset, it->note, 0, it->channel); // running-status style release
        } else {
            events_.noteOff(offset, it->note, static_cast<std::uint8_t>(uniformInt(0, 127)),
                            it->channel);
        }
    }
    pending_.erase(due, pending_.end());
}

void Session::addNotes(std::int32_t frames, double notesPerSecond, const PhraseStyle& style) {
    const double expected = notesPerSecond * frames / rate_;
    int count = static_cast<int>(expected);
    if (chance(expected - count)) ++count;
    for (int i = 0; i < count; ++i) {
        const std::int32_t offset = uniformInt(0, frames - 1);
        const auto note = static_cast<std::uint8_t>(style.lowNote + uniformInt(0, style.noteSpan));
        const auto channel = static_cast<std::uint8_t>(chance(0.9) ? 0 : uniformInt(0, 15));
        const auto velocity = static_cast<std::uint8_t>(
            chance(style.accentShare) ? uniformInt(100, 127) : uniformInt(1, 99));
        // Lengths from overlaps inside the retrigger window to notes held until they die.
        double seconds = 0.0;
        switch (uniformInt(0, 3)) {
        case 0:
            seconds = uniform(0.0005, 0.01);
            break;
        case 1:
            seconds = uniform(0.01, 0.3);
            break;
        case 2:
            seconds = uniform(0.3, 1.5);
            break;
        default:
            seconds = uniform(1.5, 7.0);
            break;
        }
        events_.noteOn(offset, note, velocity, channel);
        pending_.push_back(
            {now_ + offset + static_cast<std::int64_t>(seconds * rate_), note, channel});
        ++report_.noteOns;
    }
}

// Messages the synth must ignore or survive: other controllers, pitch bend, aftertouch,
// program change messages, system bytes, SysEx, data bytes above 127, offsets outside
// the block, all-notes-off, and now and then more events than the queue holds.
void Session::addControllerNoise(std::int32_t frames) {
    if (chance(0.05)) events_.controlChange(uniformInt(0, frames - 1), 1, uniformInt(0, 127));
    if (chance(0.02)) events_.addMidi(uniformInt(0, frames - 1), 0xE0, 0, uniformInt(0, 127));
    if (chance(0.01)) events_.addMidi(uniformInt(0, frames - 1), 0xD0, uniformInt(0, 127), 0);
    if (chance(0.01)) events_.addMidi(0, 0xC0, uniformInt(0, 127), 0);
    if (chance(0.01)) events_.addMidi(0, 0xF8, 0, 0);
    if (chance(0.005)) {
        const std::uint8_t dump[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
        events_.addSysEx(uniformInt(0, frames - 1), dump, sizeof dump);
    }
    if (chance(0.005)) events_.addMidi(0, 0x90, uniformInt(128, 255), uniformInt(1, 255));
    if (chance(0.005)) events_.addMidi(-uniformInt(1, 100000), 0x80, 60, 0);
    if (chance(0.005)) events_.addMidi(frames + uniformInt(0, 100000), 0x80, 61, 0);
    if (chance(0.003)) events_.controlChange(uniformInt(0, frames - 1), chance(0.5) ? 123 : 120, 0);
    if (chance(0.0005)) {
        for (int i = 0; i < 1100; ++i)
            events_.addMidi(uniformInt(0, frames - 1),
                            static_cast<std::uint8_t>(uniformInt(0, 255)),
                            static_cast<std::uint8_t>(uniformInt(0, 255)),
                            static_cast<std::uint8_t>(uniformInt(0, 255)));
    }
}

// Every parameter, the preset selector, the lights and the theme included; now and
// then a value a careless host sends (out of range, not finite).
void Session::automate(const PhraseStyle& style) {
    sweepValue_ += sweepStep_;
    if (sweepValue_ > 1.0f || sweepValue_ < 0.0f) {
        sweepStep_ = -sweepStep_;
        sweepValue_ = std::clamp(sweepValue_, 0.0f, 1.0f);
        sweepParam_ = uniformInt(0, kNumParameters - 1);
    }
    plugin_.setParameter(sweepParam_, sweepValue_);
    ++report_.parameterWrites;

    if (!chance(style.automationPerBlock)) return;
    const int writes = uniformInt(1, 4);
    for (int i = 0; i < writes; ++i) {
        float value = 0.0f;
        const int kind = uniformInt(0, 99);
        if (kind < 80) {
            value = static_cast<float>(uniform(0.0, 1.0));
        } else if (kind < 90) {
            value = chance(0.5) ? 0.0f : 1.0f;
        } else if (kind < 96) {
            value = static_cast<float>(uniform(-0.5, 1.5));
        } else {
            const float wild[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
            value = wild[uniformInt(0, 4)];
        }
        plugin_.setParameter(uniformInt(0, kNumParameters - 1), value);
        ++report_.parameterWrites;
    }
}

// Rates per second of audio, so that small blocks do not multiply them.
void Session::programsAndState(std::int32_t frames) {
    const double seconds = frames / rate_;
    if (chance(0.05 * seconds)) {
        plugin_.setProgram(chance(0.95) ? uniformInt(0, kNumPrograms - 1) : uniformInt(-3, 12));
        ++report_.programChanges;
    }
    if (chance(0.2 * seconds)) {
        if (savedChunks_.size() >= 8) savedChunks_.erase(savedChunks_.begin());
        savedChunks_.push_back(plugin_.getChunk(chance(0.5)));
    }
    if (!savedChunks_.empty() && chance(0.1 * seconds)) {
        const auto& chunk = savedChunks_[static_cast<std::size_t>(
            uniformInt(0, static_cast<int>(savedChunks_.size()) - 1))];
        if (!plugin_.setChunk(chunk)) fail("a chunk the plug-in saved was refused on loading");
        ++report_.chunkLoads;
    }
}

bool Session::checkBlock(std::int32_t frames) {
    const std::span<const float> left = plugin_.output(0);
    const std::span<const float> right = plugin_.output(1);
    for (std::int32_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            if (ch == 0 ? !leftOn_ : !rightOn_) continue;
            const float x = (ch == 0 ? left : right)[static_cast<std::size_t>(i)];
            if (!std::isfinite(x)) return fail(formatFailure("non-finite sample", x));
            const float magnitude = std::fabs(x);
            if (magnitude > kOutputCeiling) return fail(formatFailure("sample above 0.891", x));
            report_.peak = std::max(report_.peak, magnitude);
        }
        // One mono voice on both channels.
        if (leftOn_ && rightOn_ &&
            left[static_cast<std::size_t>(i)] != right[static_cast<std::size_t>(i)])
            return fail("left and right channels differ");
    }
    return true;
}

bool Session::playBlock(std::int32_t frames, bool newNotes, double notesPerSecond,
                        const PhraseStyle& style) {
    events_.clear();
    addDueReleases(frames);
    if (newNotes) {
        addNotes(frames, notesPerSecond, style);
        addControllerNoise(frames);
    }
    automate(style);
    programsAndState(frames);
    if (!report_.passed) return false;

    plugin_.fillOutputs(std::numeric_limits<float>::quiet_NaN()); // unwritten samples show
    plugin_.sendEvents(events_);
    if (!plugin_.process(frames)) return fail("the host could not send a block");
    plugin_.host().advanceTime(frames);
    plugin_.host().clearAutomations();
    now_ += frames;
    ++report_.blocks;
    report_.audioSeconds += frames / rate_;
    return checkBlock(frames);
}

bool Session::playPhrase(const PhraseStyle& style, Clock::time_point end) {
    const auto phraseFrames = static_cast<std::int64_t>(style.seconds * rate_);
    for (std::int64_t played = 0; played < phraseFrames && Clock::now() < end;) {
        const std::int32_t frames =
            style.randomBlockSizes ? uniformInt(1, kMaxBlockFrames) : style.blockSize;
        if (!playBlock(frames, true, style.notesPerSecond, style)) return false;
        played += frames;
        maybeReportProgress();
    }
    return true;
}

// Lets go of every key (note by note, or with all-notes-off) and requires the voice to
// reach exact silence, and stay there, while the host goes on automating.
bool Session::silenceCheck() {
    ++report_.silenceChecks;
    plugin_.setOutputEnabled(0, leftOn_ = true);
    plugin_.setOutputEnabled(1, rightOn_ = true);
    PhraseStyle quiet = drawStyle();
    quiet.notesPerSecond = 0.0;
    if (chance(0.5)) {
        for (PendingOff& p : pending_)
            p.atFrame = now_;
    } else {
        pending_.clear();
        events_.clear();
        events_.controlChange(0, 123, 0);
        plugin_.sendEvents(events_); // queued for the first block below
    }

    const auto deadline = static_cast<std::int64_t>(kSilenceDeadlineSeconds * rate_);
    const auto silentRun = static_cast<std::int64_t>(kSilentRunSeconds * rate_);
    std::int64_t zeros = 0;
    std::int64_t played = 0;
    while (zeros < silentRun) {
        if (played > deadline)
            return fail(formatFailure("the released voice did not fall silent; seconds",
                                      kSilenceDeadlineSeconds));
        const std::int32_t frames = quiet.blockSize;
        if (!playBlock(frames, false, 0.0, quiet)) return false;
        played += frames;
        const auto left = plugin_.output(0);
        for (std::int32_t i = 0; i < frames; ++i)
            zeros = left[static_cast<std::size_t>(i)] == 0.0f ? zeros + 1 : 0;
    }
    const auto stay = static_cast<std::int64_t>(kStaysSilentSeconds * rate_);
    for (std::int64_t after = 0; after < stay;) {
        const std::int32_t frames = quiet.blockSize;
        if (!playBlock(frames, false, 0.0, quiet)) return false;
        const auto left = plugin_.output(0);
        for (std::int32_t i = 0; i < frames; ++i) {
            if (left[static_cast<std::size_t>(i)] != 0.0f)
                return fail(formatFailure("sound after the voice had fallen silent",
                                          left[static_cast<std::size_t>(i)]));
        }
        after += frames;
    }
    return true;
}

bool Session::fail(const std::string& what) {
    if (report_.passed) {
        char where[160];
        std::snprintf(where, sizeof where, " at block %lld, %.3f s of audio, %.0f Hz",
                      static_cast<long long>(report_.blocks), report_.audioSeconds, rate_);
        report_.failure = what + where;
    }
    report_.passed = false;
    return false;
}

void Session::maybeReportProgress() {
    if (!options_.progress || Clock::now() < nextProgress_) return;
    nextProgress_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(options_.progressSeconds));
    report_.wallSeconds = std::chrono::duration<double>(Clock::now() - start_).count();
    options_.progress(report_.summary());
}

SoakReport Session::run() {
    start_ = Clock::now();
    nextProgress_ = start_ + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options_.progressSeconds));
    const auto end = start_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(options_.wallSeconds));
    plugin_.open();
    plugin_.resume(rate_, 512);
    while (report_.passed && Clock::now() < end) {
        const PhraseStyle style = drawStyle();
        changeConfiguration(style);
        if (!playPhrase(style, end)) break;
        if (chance(0.25) && !silenceCheck()) break;
    }
    // After the last note, the voice must always come to rest.
    if (report_.passed) silenceCheck();
    report_.wallSeconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return report_;
}

} // namespace

std::string SoakReport::summary() const {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%.1f s of audio (%.2f h) in %.1f s: %lld blocks, %lld notes, %lld parameter "
                  "writes, %lld program changes, %lld chunk loads, %lld rate changes, %lld "
                  "silence checks, peak %.4f",
                  audioSeconds, audioSeconds / 3600.0, wallSeconds, static_cast<long long>(blocks),
                  static_cast<long long>(noteOns), static_cast<long long>(parameterWrites),
                  static_cast<long long>(programChanges), static_cast<long long>(chunkLoads),
                  static_cast<long long>(rateChanges), static_cast<long long>(silenceChecks),
                  static_cast<double>(peak));
    return text;
}

SoakReport runSoak(const SoakOptions& options) {
    Session session(options);
    return session.run();
}

} // namespace soak
