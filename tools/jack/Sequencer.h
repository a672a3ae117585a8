// The built-in step sequencer: loops patterns on its own clock or follows MIDI clock, and
// switches patterns at the next bar line.
#pragma once

#include "tools/jack/LoopPattern.h"
#include "tools/jack/PeriodEvents.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace jackhost {

// Which pattern plays and where the next event is, across loops and switches.
class PatternCursor {
  public:
    explicit PatternCursor(const std::vector<LoopPattern*>& patterns) : patterns_(&patterns) {}

    struct Item {
        double pos = 0.0;                 // absolute position since the cursor's origin
        const LoopEvent* event = nullptr; // null: the switch to another pattern happens here
    };

    // The next item in time order.
    Item peek();
    void pop();

    // The given pattern from its start, at absolute position `pos`.
    void restart(std::size_t pattern, double pos);
    // The current pattern looped from absolute position 0, positioned at `pos`.
    void seek(double pos);
    // Switches at the first bar line at or after `now`.
    void requestSwitch(std::size_t pattern, double now);
    // A pending switch takes effect now (for a start from the top).
    void switchNow();
    bool switchPending() const { return switchPending_; }
    std::size_t switchTarget() const { return switchTo_; }

    std::size_t current() const { return current_; }
    double loopStart() const { return loopStart_; }

  private:
    const LoopPattern& pattern(std::size_t index) const { return *(*patterns_)[index]; }

    const std::vector<LoopPattern*>* patterns_;
    std::size_t current_ = 0;
    std::size_t next_ = 0;   // next event of the current loop
    double loopStart_ = 0.0; // absolute position of the current loop's start
    bool firstLoop_ = true;  // since the last start or switch
    bool switchPending_ = false;
    std::size_t switchTo_ = 0;
    double switchAt_ = 0.0;
};

enum class ClockSource { Internal, Midi };

// The unit a clock's patterns are counted in: ticks for MIDI clock, seconds for the
// internal one (at `fixedTempoBpm` when above 0, else at each pattern's own tempo).
inline TimeBase timeBaseFor(ClockSource source, double fixedTempoBpm) {
    return source == ClockSource::Midi ? TimeBase::ClockTicks
           : fixedTempoBpm > 0.0       ? TimeBase::FixedTempo
                                       : TimeBase::PatternTempo;
}

// How a sequencer on MIDI clock joins a clock that is already running (ticks, no start):
// not at all, at the first bar line after a song position message, or at the next tick.
enum class ClockJoin { Off, SongPosition, Tick };

// Audio thread only, allocation-free after construction. Per period: begin(), then the
// clock messages and pattern selections in frame order, then end().
class Sequencer {
  public:
    // Patterns must be in seconds for ClockSource::Internal and in ticks for ::Midi. On
    // the internal clock it plays from the first period unless told to wait for a start.
    // Room is made for `spare` more patterns, added while it plays (addPattern).
    Sequencer(std::vector<LoopPattern> patterns, ClockSource source, bool waitForStart = false,
              std::size_t spare = 0);
    ~Sequencer();
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Not the audio thread (an edited pattern file, a panel): a new version of pattern
    // `index`. The audio thread takes it at the playing pattern's next bar line, where it
    // plays from its first step as a switch to it would; a pattern not playing, or a
    // stopped sequencer, takes it at the next period. A version offered before this one
    // and not yet taken is dropped. The pattern must be in the sequencer's time unit.
    void offerPattern(std::size_t index, std::unique_ptr<LoopPattern> pattern);
    // Not the audio thread: frees the versions the audio thread has replaced. Call it
    // now and then (a replaced version waits for it before the next one is taken).
    void collectReplaced();
    // One thread, not the audio thread (a panel's new pattern): a pattern after the last,
    // selectable from the next period. Returns its index, or -1 when there is no room.
    std::int64_t addPattern(std::unique_ptr<LoopPattern> pattern);
    // Not the audio thread: every pattern again in the unit of the other clock, `patterns[i]`
    // for pattern i, one for each pattern there is. At its next period the audio thread
    // stops (every note released), takes them all and follows `source` from then on,
    // waiting for a start: MIDI Start on MIDI clock, Start from MIDI or a page on the
    // internal one. Versions of single patterns offered before this call and not yet
    // taken are dropped, being in the old unit. The caller keeps offerPattern and
    // addPattern from running meanwhile (one lock around all three), so that whatever
    // they offer after this is in the new unit. An earlier switch not yet taken is dropped.
    void offerClock(ClockSource source, std::vector<std::unique_ptr<LoopPattern>> patterns);
    // How many clock switches the audio thread has taken (any thread).
    std::uint64_t clocksTaken() const { return clocksTaken_.load(std::memory_order_acquire); }
    // How many offered versions the audio thread has taken (any thread).
    std::uint64_t patternsTaken() const { return taken_.load(std::memory_order_acquire); }

    // Before the first period.
    void joinRunningClock(ClockJoin join) { join_ = join; }

    std::size_t patternCount() const { return count_.load(std::memory_order_acquire); }
    std::size_t currentPattern() const { return cursor_.current(); }
    bool running() const { return running_; }
    // Audio thread, between periods: the step of the current pattern that plays, counted
    // from 0, or -1 while stopped.
    int playingStep() const;

    void begin(std::int32_t frames, double sampleRate, PeriodEvents& out);
    // MIDI real-time and song position messages: 0xF8 clock, 0xFA start, 0xFB continue,
    // 0xFC stop, 0xF2 song position (data in MIDI beats, six ticks each). On the internal
    // clock only start, stop and continue count.
    void clockMessage(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                      std::uint8_t data2);
    // Switches at the next bar line; while stopped, at once.
    void selectPattern(std::int32_t offset, std::size_t pattern);
    // Notes that start from `offset` on sound `semitones` away from the pattern's pitch
    // (kept within MIDI's 0 to 127); a sounding note keeps its pitch.
    void transpose(std::int32_t offset, int semitones);
    void end();

  private:
    // A copy, not a pointer into the pattern: a pattern replaced meanwhile may be freed.
    struct Pending {
        std::int64_t frame;
        LoopEvent event;
        bool release; // the switch to another pattern: every note ends here
    };
    // One pattern's hand-over between the thread that loads it and the audio thread.
    struct Handover {
        std::atomic<LoopPattern*> offered{nullptr};  // waiting for the audio thread
        std::atomic<LoopPattern*> replaced{nullptr}; // waiting to be freed
    };
    // A clock switch's patterns: the new ones until the audio thread takes them, then the
    // ones they replaced, waiting to be freed.
    struct ClockOffer {
        ClockSource source = ClockSource::Internal;
        std::uint32_t epoch = 0;
        std::vector<LoopPattern*> patterns;
        ~ClockOffer() {
            for (LoopPattern* p : patterns)
                delete p;
        }
    };
    static constexpr std::size_t kMaxPending = 1024;

    void emitUntil(std::int64_t frame); // everything due before `frame`
    void emit(std::int64_t frame, const LoopEvent& event);
    void releaseAll(std::int64_t frame);
    void tick(std::int64_t frame);
    void joinAt();
    void internalTransport(std::int64_t frame, std::uint8_t status);
    void push(std::int64_t frame, const LoopEvent* event);
    void takeOffered(std::size_t index);
    void takeOfferedPatterns();
    void takeClock();
    void popTakingOffer(const PatternCursor::Item& item);
    std::int32_t offsetOf(std::int64_t frame) const;
    double internalPos(std::int64_t frame) const;
    std::int64_t internalFrame(double pos) const;

    std::vector<LoopPattern*> patterns_; // owned; replaced whole, never edited; null past count_
    std::atomic<std::size_t> count_{0};
    std::unique_ptr<Handover[]> handovers_;
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<ClockOffer*> clockOffered_{nullptr};
    std::atomic<ClockOffer*> clockReplaced_{nullptr};
    std::atomic<std::uint32_t> offeredEpoch_{0}; // the latest switch offered
    std::uint32_t epoch_ = 0;                    // audio thread: the switch it follows
    std::atomic<std::uint64_t> clocksTaken_{0};
    PatternCursor cursor_;
    ClockSource source_;
    PeriodEvents* out_ = nullptr;
    std::int64_t periodStart_ = 0; // frames since the sequencer started
    std::int32_t periodFrames_ = 0;
    double sampleRate_ = 0.0;
    bool running_ = false;
    std::bitset<128> sounding_;                // by the pattern's note number
    std::array<std::uint8_t, 128> playedAs_{}; // the note each sounding one was sent as
    int transpose_ = 0;

    // Internal clock: the frame where position 0 is, at the current sample rate.
    std::int64_t originFrame_ = 0;
    double stoppedPos_ = 0.0; // where continue picks up

    // MIDI clock.
    std::int64_t nextTick_ = 0;       // position, in ticks, of the next clock tick
    std::int64_t lastTickFrame_ = -1; // -1: no tick yet since start or continue
    double tickFrames_ = 0.0;         // latest interval between two ticks
    bool clockLost_ = false;
    ClockJoin join_ = ClockJoin::Off;
    bool joinArmed_ = true;        // cleared by a stop, set again by a song position
    bool sawPosition_ = false;     // a song position since the last stop
    std::vector<Pending> pending_; // ring of events placed between two ticks
    std::size_t pendingHead_ = 0, pendingCount_ = 0;
};

} // namespace jackhost
