// Step sequencer: pattern cursor, internal clock and MIDI clock following.
#include "tools/jack/Sequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace jackhost {

// ---- Pattern cursor ----

PatternCursor::Item PatternCursor::peek() {
    for (;;) {
        const LoopPattern& p = pattern(current_);
        const std::vector<LoopEvent>& events = firstLoop_ ? p.first : p.again;
        const double loopEnd = loopStart_ + p.length;
        const bool more = next_ < events.size();
        const double eventPos =
            more ? loopStart_ + events[next_].pos : std::numeric_limits<double>::infinity();
        if (switchPending_ && switchAt_ <= eventPos && switchAt_ <= loopEnd)
            return {switchAt_, nullptr};
        if (more && eventPos <= loopEnd) return {eventPos, &events[next_]};
        // An empty loop would never move on; patterns always hold at least one step.
        loopStart_ = loopEnd;
        next_ = 0;
        firstLoop_ = false;
        if (p.length <= 0.0) return {loopStart_, nullptr};
    }
}

void PatternCursor::pop() {
    const Item item = peek();
    if (item.event != nullptr) {
        ++next_;
        return;
    }
    if (switchPending_) restart(switchTo_, switchAt_);
}

void PatternCursor::restart(std::size_t pattern, double pos) {
    current_ = std::min(pattern, patterns_->size() - 1);
    loopStart_ = pos;
    next_ = 0;
    firstLoop_ = true;
    switchPending_ = false;
}

void PatternCursor::seek(double pos) {
    const LoopPattern& p = pattern(current_);
    const double loops = p.length > 0.0 ? std::floor(pos / p.length) : 0.0;
    loopStart_ = loops * p.length;
    firstLoop_ = loops < 1.0;
    const std::vector<LoopEvent>& events = firstLoop_ ? p.first : p.again;
    next_ = 0;
    while (next_ < events.size() && loopStart_ + events[next_].pos < pos)
        ++next_;
    switchPending_ = false;
}

void PatternCursor::switchNow() {
    if (switchPending_) current_ = switchTo_;
    switchPending_ = false;
}

void PatternCursor::requestSwitch(std::size_t pattern, double now) {
    const LoopPattern& p = this->pattern(current_);
    // The loop that holds `now` (the cursor may not have wrapped to it yet).
    double loopStart = loopStart_;
    if (p.length > 0.0 && now > loopStart + p.length)
        loopStart += std::floor((now - loopStart) / p.length) * p.length;
    double at = loopStart + p.length; // the next loop's start is a bar line too
    for (const double bar : p.bars)
        if (loopStart + bar >= now) {
            at = loopStart + bar;
            break;
        }
    switchPending_ = true;
    switchTo_ = std::min(pattern, patterns_->size() - 1);
    switchAt_ = at;
}

// ---- Sequencer ----

namespace {
// Tempo assumed for placing events between the first two ticks of a clock.
constexpr double kFirstTickSec = 60.0 / 120.0 / 24.0;
// A clock is lost when no tick came for this many intervals (and at least 50 ms).
constexpr double kLostAfterTicks = 4.0;
constexpr double kLostAfterSec = 0.05;
} // namespace

Sequencer::Sequencer(std::vector<LoopPattern> patterns, ClockSource source, bool waitForStart,
                     std::size_t spare)
    : handovers_(new Handover[patterns.size() + spare]), cursor_(patterns_), source_(source),
      running_(source == ClockSource::Internal && !waitForStart && !patterns.empty()),
      pending_(kMaxPending) {
    for (LoopPattern& p : patterns)
        patterns_.push_back(new LoopPattern(std::move(p)));
    count_.store(patterns_.size(), std::memory_order_release);
    patterns_.resize(patterns_.size() + spare, nullptr);
}

std::int64_t Sequencer::addPattern(std::unique_ptr<LoopPattern> pattern) {
    const std::size_t index = count_.load(std::memory_order_acquire);
    if (index >= patterns_.size()) return -1;
    pattern->clockEpoch = offeredEpoch_.load(std::memory_order_acquire);
    // The slot is the audio thread's only once the count says so.
    patterns_[index] = pattern.release();
    count_.store(index + 1, std::memory_order_release);
    return std::int64_t(index);
}

int Sequencer::playingStep() const {
    const std::size_t count = patternCount();
    if (!running_ || count == 0) return -1;
    const LoopPattern& p = *patterns_[std::min(cursor_.current(), count - 1)];
    if (p.steps.empty() || p.length <= 0.0) return -1;
    const double now =
        source_ == ClockSource::Internal ? internalPos(periodStart_) : double(nextTick_);
    // The cursor moves to the next loop only when it reads past the end of this one.
    double into = std::fmod(std::max(now - cursor_.loopStart(), 0.0), p.length);
    const auto after = std::upper_bound(p.steps.begin(), p.steps.end(), into);
    return int(after - p.steps.begin()) - 1;
}

Sequencer::~Sequencer() {
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        delete patterns_[i];
        delete handovers_[i].offered.load();
        delete handovers_[i].replaced.load();
    }
    delete clockOffered_.load();
    delete clockReplaced_.load();
}

void Sequencer::offerPattern(std::size_t index, std::unique_ptr<LoopPattern> pattern) {
    if (index >= patternCount()) return;
    pattern->clockEpoch = offeredEpoch_.load(std::memory_order_acquire);
    // The audio thread takes an offer by exchanging it for null: one still here was never
    // seen by it.
    delete handovers_[index].offered.exchange(pattern.release(), std::memory_order_acq_rel);
}

void Sequencer::collectReplaced() {
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        delete handovers_[i].replaced.exchange(nullptr, std::memory_order_acq_rel);
    delete clockReplaced_.exchange(nullptr, std::memory_order_acq_rel);
}

void Sequencer::offerClock(ClockSource source, std::vector<std::unique_ptr<LoopPattern>> patterns) {
    auto offer = std::make_unique<ClockOffer>();
    offer->source = source;
    offer->epoch = offeredEpoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (std::unique_ptr<LoopPattern>& p : patterns) {
        p->clockEpoch = offer->epoch;
        offer->patterns.push_back(p.release());
    }
    delete clockOffered_.exchange(offer.release(), std::memory_order_acq_rel);
}

// Audio thread, at the start of a period: a stop, then every pattern swapped for its
// version in the new unit (the offer keeps the old ones for the freeing side), and the
// clock's state as a new sequencer's. While the previous switch's patterns still wait to
// be freed, this one waits.
void Sequencer::takeClock() {
    if (clockOffered_.load(std::memory_order_acquire) == nullptr) return;
    if (clockReplaced_.load(std::memory_order_acquire) != nullptr) return;
    ClockOffer* offer = clockOffered_.exchange(nullptr, std::memory_order_acq_rel);
    if (offer == nullptr) return;
    pendingCount_ = 0;
    releaseAll(periodStart_);
    running_ = false;
    const std::size_t count = std::min(offer->patterns.size(), patternCount());
    for (std::size_t i = 0; i < count; ++i)
        if (offer->patterns[i] != nullptr) std::swap(patterns_[i], offer->patterns[i]);
    source_ = offer->source;
    epoch_ = offer->epoch;
    cursor_.restart(cursor_.current(), 0.0);
    originFrame_ = periodStart_;
    stoppedPos_ = 0.0;
    nextTick_ = 0;
    lastTickFrame_ = -1;
    clockLost_ = false;
    joinArmed_ = true;
    sawPosition_ = false;
    clockReplaced_.store(offer, std::memory_order_release);
    clocksTaken_.fetch_add(1, std::memory_order_release);
}

// Audio thread: swaps pointers only. The old version goes to the freeing side; while the
// previous old one is still there the offer waits.
void Sequencer::takeOffered(std::size_t index) {
    Handover& h = handovers_[index];
    if (h.offered.load(std::memory_order_acquire) == nullptr) return;
    if (h.replaced.load(std::memory_order_acquire) != nullptr) return;
    LoopPattern* next = h.offered.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr) return;
    if (std::int32_t(next->clockEpoch - epoch_) > 0) {
        // Made for a clock switch still to come: back to wait for it, unless a newer
        // version came meanwhile, which replaces it as an offer would.
        LoopPattern* empty = nullptr;
        if (!h.offered.compare_exchange_strong(empty, next, std::memory_order_acq_rel))
            h.replaced.store(next, std::memory_order_release);
        return;
    }
    if (next->clockEpoch != epoch_) {
        // Made in the unit of the clock before the last switch: never played.
        h.replaced.store(next, std::memory_order_release);
        return;
    }
    h.replaced.store(patterns_[index], std::memory_order_release);
    patterns_[index] = next;
    taken_.fetch_add(1, std::memory_order_release);
}

// Past a switch, the cursor stands at the very start of its pattern: the one moment a new
// version can take the old one's place without the cursor reading a mix of the two.
void Sequencer::popTakingOffer(const PatternCursor::Item& item) {
    const bool switching = item.event == nullptr && cursor_.switchPending();
    const std::size_t target = cursor_.switchTarget();
    cursor_.pop();
    if (switching) takeOffered(target);
}

// Audio thread, at the start of a period: patterns the cursor is not inside are replaced
// at once; the playing one asks for a switch to itself at its next bar line, where the
// cursor takes it (see emitUntil and tick).
void Sequencer::takeOfferedPatterns() {
    for (std::size_t i = 0; i < patternCount(); ++i) {
        if (handovers_[i].offered.load(std::memory_order_acquire) == nullptr) continue;
        if (!running_ || i != cursor_.current()) {
            takeOffered(i);
            continue;
        }
        if (cursor_.switchPending()) continue;
        const double now =
            source_ == ClockSource::Internal ? internalPos(periodStart_) : double(nextTick_);
        cursor_.requestSwitch(i, now);
    }
}

void Sequencer::begin(std::int32_t frames, double sampleRate, PeriodEvents& out) {
    if (sampleRate_ > 0.0 && sampleRate != sampleRate_) {
        // Keep the musical position across a change of rate.
        const double pos = internalPos(periodStart_);
        originFrame_ = periodStart_ - std::llround(pos * sampleRate);
        tickFrames_ *= sampleRate / sampleRate_;
    }
    if (sampleRate_ <= 0.0) tickFrames_ = kFirstTickSec * sampleRate;
    sampleRate_ = sampleRate;
    periodFrames_ = frames;
    out_ = &out;
    takeClock();
    takeOfferedPatterns();
}

void Sequencer::end() {
    const std::int64_t periodEnd = periodStart_ + periodFrames_;
    if (source_ == ClockSource::Midi && running_ && lastTickFrame_ >= 0 && !clockLost_) {
        const double limit = std::max(kLostAfterTicks * tickFrames_, kLostAfterSec * sampleRate_);
        const std::int64_t lostAt = lastTickFrame_ + std::int64_t(std::ceil(limit));
        if (lostAt < periodEnd) {
            emitUntil(lostAt);
            pendingCount_ = 0;
            releaseAll(std::max(lostAt, periodStart_));
            clockLost_ = true;
        }
    }
    emitUntil(periodEnd);
    periodStart_ = periodEnd;
    out_ = nullptr;
}

std::int32_t Sequencer::offsetOf(std::int64_t frame) const {
    const std::int64_t offset = frame - periodStart_;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, periodFrames_ - 1));
}

double Sequencer::internalPos(std::int64_t frame) const {
    return sampleRate_ > 0.0 ? double(frame - originFrame_) / sampleRate_ : 0.0;
}

std::int64_t Sequencer::internalFrame(double pos) const {
    return originFrame_ + std::llround(pos * sampleRate_);
}

void Sequencer::emit(std::int64_t frame, const LoopEvent& event) {
    if (event.kind == LoopEvent::Kind::Param) {
        out_->addParam(event.param, event.value);
        return;
    }
    const std::uint8_t type = event.status & 0xF0;
    const std::size_t note = event.data1 & 0x7F;
    std::uint8_t sent = event.data1;
    if (type == 0x80 || (type == 0x90 && event.data2 == 0)) {
        // Already released by a stop, a switch or a lost clock, or begun before a song
        // position that skipped its start.
        if (!sounding_.test(note)) return;
        sounding_.reset(note);
        sent = playedAs_[note];
    } else if (type == 0x90) {
        sounding_.set(note);
        sent = std::uint8_t(std::clamp(int(note) + transpose_, 0, 127));
        playedAs_[note] = sent;
    }
    out_->addMidi(offsetOf(frame), event.status, sent, event.data2);
}

void Sequencer::releaseAll(std::int64_t frame) {
    for (std::size_t note = 0; note < sounding_.size(); ++note)
        if (sounding_.test(note)) out_->addMidi(offsetOf(frame), 0x80, playedAs_[note], 0);
    sounding_.reset();
}

void Sequencer::emitUntil(std::int64_t frame) {
    if (out_ == nullptr || patternCount() == 0) return;
    if (source_ == ClockSource::Internal) {
        while (running_) {
            const PatternCursor::Item item = cursor_.peek();
            const std::int64_t at = internalFrame(item.pos);
            if (at >= frame) break;
            if (item.event != nullptr)
                emit(at, *item.event);
            else
                releaseAll(at);
            popTakingOffer(item);
        }
        return;
    }
    while (pendingCount_ > 0) {
        const Pending& p = pending_[pendingHead_];
        if (p.frame >= frame) break;
        if (!p.release)
            emit(p.frame, p.event);
        else
            releaseAll(p.frame);
        pendingHead_ = (pendingHead_ + 1) % kMaxPending;
        --pendingCount_;
    }
}

void Sequencer::push(std::int64_t frame, const LoopEvent* event) {
    if (pendingCount_ == kMaxPending) {
        ++out_->dropped;
        return;
    }
    pending_[(pendingHead_ + pendingCount_) % kMaxPending] =
        event != nullptr ? Pending{frame, *event, false} : Pending{frame, LoopEvent{}, true};
    ++pendingCount_;
}

// One clock tick at `frame`: whatever is still waiting from the previous tick plays now at
// the latest, then the events of this tick's span are placed between here and where the
// next tick is expected.
void Sequencer::tick(std::int64_t frame) {
    emitUntil(frame);
    while (pendingCount_ > 0) {
        const Pending& p = pending_[pendingHead_];
        if (!p.release)
            emit(frame, p.event);
        else
            releaseAll(frame);
        pendingHead_ = (pendingHead_ + 1) % kMaxPending;
        --pendingCount_;
    }
    if (lastTickFrame_ >= 0 && frame > lastTickFrame_) tickFrames_ = double(frame - lastTickFrame_);
    lastTickFrame_ = frame;
    clockLost_ = false;

    const double from = double(nextTick_);
    for (;;) {
        const PatternCursor::Item item = cursor_.peek();
        if (item.pos >= from + 1.0) break;
        const double into = std::max(0.0, item.pos - from);
        push(frame + std::llround(into * tickFrames_), item.event);
        popTakingOffer(item);
    }
    ++nextTick_;
}

void Sequencer::clockMessage(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                             std::uint8_t data2) {
    if (patternCount() == 0) return;
    const std::int64_t frame = periodStart_ + offset;
    emitUntil(frame);
    if (source_ == ClockSource::Internal) {
        internalTransport(frame, status);
        return;
    }
    switch (status) {
    case 0xF8:
        if (!running_) joinAt();
        if (running_) tick(frame);
        break;
    case 0xFA: // start: from the top, at the next tick
        pendingCount_ = 0;
        releaseAll(frame);
        cursor_.switchNow();
        nextTick_ = 0;
        cursor_.seek(0.0);
        lastTickFrame_ = -1;
        running_ = true;
        break;
    case 0xFB: // continue: from the song position, at the next tick
        if (!running_) lastTickFrame_ = -1;
        running_ = true;
        break;
    case 0xFC: // stop: the sounding note is released at once
        joinArmed_ = false;
        sawPosition_ = false;
        pendingCount_ = 0;
        releaseAll(frame);
        running_ = false;
        break;
    case 0xF2: // song position, in sixteenths; a running sequencer ignores it
        if (!running_) {
            nextTick_ = (std::int64_t(data1 & 0x7F) | std::int64_t(data2 & 0x7F) << 7) * 6;
            cursor_.seek(double(nextTick_));
            sawPosition_ = joinArmed_ = true;
        }
        break;
    default:
        break;
    }
}

// A tick while stopped: a clock that was running before this program saw its start (the
// drum machine was playing when the box booted). After a song position the ticks are
// counted from there, and the sequencer joins where a bar begins; told to, it joins at
// once from where it stands. A stop means the ticks that follow are a stopped machine's.
void Sequencer::joinAt() {
    if (join_ == ClockJoin::Off || !joinArmed_) return;
    if (join_ == ClockJoin::SongPosition) {
        if (!sawPosition_) return;
        const auto bar = std::int64_t(kTicksPerBar);
        if (nextTick_ % bar != 0) {
            ++nextTick_;
            return;
        }
    }
    cursor_.switchNow();
    cursor_.seek(double(nextTick_));
    lastTickFrame_ = -1;
    running_ = true;
}

// On its own clock the sequencer still obeys start, stop and continue, so that a drum
// machine without a usable clock, or a footswitch, can run it.
void Sequencer::internalTransport(std::int64_t frame, std::uint8_t status) {
    switch (status) {
    case 0xFA:
        releaseAll(frame);
        cursor_.switchNow();
        cursor_.restart(cursor_.current(), 0.0);
        originFrame_ = frame;
        running_ = true;
        break;
    case 0xFB:
        if (running_) break;
        originFrame_ = frame - std::llround(stoppedPos_ * sampleRate_);
        running_ = true;
        break;
    case 0xFC:
        if (!running_) break;
        releaseAll(frame);
        stoppedPos_ = internalPos(frame);
        running_ = false;
        break;
    default:
        break;
    }
}

void Sequencer::transpose(std::int32_t offset, int semitones) {
    emitUntil(periodStart_ + offset);
    transpose_ = semitones;
}

void Sequencer::selectPattern(std::int32_t offset, std::size_t pattern) {
    if (pattern >= patternCount()) return;
    const std::int64_t frame = periodStart_ + offset;
    emitUntil(frame);
    if (!running_) {
        cursor_.restart(pattern, 0.0);
        if (source_ == ClockSource::Midi) cursor_.seek(double(nextTick_));
        stoppedPos_ = 0.0;
        return;
    }
    if (pattern == cursor_.current() && !cursor_.switchPending()) return;
    const double now = source_ == ClockSource::Internal ? internalPos(frame) : double(nextTick_);
    cursor_.requestSwitch(pattern, now);
}

} // namespace jackhost
