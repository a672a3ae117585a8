// Period processing.
#include "tools/jack/Player.h"

#include "tools/jack/MidiMessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jackhost {

Player::Player(tools::Instrument& instrument, const PlayerSettings& settings, Sequencer* sequencer)
    : instrument_(instrument), settings_(settings), parameterCount_(instrument.numParameters()),
      sequencer_(sequencer), keys_(settings.baseNote, settings.latchKeys) {}

void Player::start(double sampleRate, std::int32_t frames) {
    blockFrames_ = std::min(frames, instrument_.maxBlockFrames());
    sampleRate_ = sampleRate;
    instrument_.start(sampleRate, blockFrames_);
}

void Player::process(const RawMidi* events, std::size_t count, std::int32_t frames,
                     double sampleRate, float* left, float* right) {
    if (frames <= 0) return;
    const std::int32_t block = std::min(frames, instrument_.maxBlockFrames());
    if (restartRate_.load(std::memory_order_acquire) != 0.0 ||
        ((sampleRate != sampleRate_ || block != blockFrames_) &&
         !instrument_.follow(sampleRate, block))) {
        // Not the instrument's to play until the main thread has made it again.
        if (restartRate_.load(std::memory_order_acquire) != sampleRate)
            restartRate_.store(sampleRate, std::memory_order_release);
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return;
    }
    sampleRate_ = sampleRate;
    blockFrames_ = block;

    period_.clear();
    if (const int slot = recallRequest_.exchange(0, std::memory_order_acq_rel);
        slot > 0 && settings_.slots != nullptr)
        program(settings_.slots->firstProgram() + slot - 1);
    active_ = held_.load(std::memory_order_acquire) ? nullptr : sequencer_;
    if (active_ != nullptr) active_->begin(frames, sampleRate, period_);
    takePanelChanges();
    for (std::size_t i = 0; i < count; ++i)
        take(events[i]);
    if (active_ != nullptr) active_->end();

    for (std::size_t i = 0; i < period_.controlCount; ++i) {
        using Kind = PeriodEvents::Control::Kind;
        const PeriodEvents::Control& c = period_.controls[i];
        // A recalled slot is the program the page shows until the sound changes.
        if (c.kind == Kind::Program && c.index >= instrument_.numPrograms()) {
            if (applySlot(settings_.slots->slotForProgram(c.index))) slotShown_ = c.index;
            continue;
        }
        slotShown_ = -1;
        if (c.kind == Kind::Program)
            instrument_.setProgram(c.index);
        else if (c.kind == Kind::Position)
            instrument_.setPosition(c.index, c.value);
        else
            instrument_.restoreHeldValue(c.index, c.value);
    }
    render(frames, left, right);
    if (period_.dropped > 0) dropped_.fetch_add(period_.dropped, std::memory_order_relaxed);
    publish();
}

// The panel's changes since the last period, at the start of this one (after the
// sequencer's begin, so that a start, stop or switch lands on its first frame): a control
// moved on the page reaches the plug-in as the same controller value from MIDI would.
void Player::takePanelChanges() {
    if (settings_.panel == nullptr) return;
    panel::PanelChange change;
    while (period_.controlCount < PeriodEvents::kMaxControls &&
           settings_.panel->changes.pop(change)) {
        using Kind = panel::PanelChange::Kind;
        if (change.kind == Kind::Transport || change.kind == Kind::Pattern) {
            // As the same MIDI message would, at the period's start; a held sequencer
            // does not hear it.
            if (active_ == nullptr) continue;
            if (change.kind == Kind::Pattern)
                active_->selectPattern(0, std::size_t(std::max(change.index, 0)));
            else
                active_->clockMessage(0, change.index != 0 ? 0xFA : 0xFC, 0, 0);
            continue;
        }
        if (change.kind == Kind::StoreSound) {
            // Stored as a MIDI store request is, by the main thread.
            if (settings_.slots != nullptr && change.index >= 1 &&
                change.index <= settings_.slots->count())
                storeRequest_.store(change.index, std::memory_order_release);
            continue;
        }
        if (change.kind == Kind::Program) {
            // A factory program, or a filled sound slot beyond them.
            const bool slot =
                settings_.slots != nullptr &&
                settings_.slots->filled(settings_.slots->slotForProgram(change.index));
            if (change.index < 0 || (change.index >= instrument_.numPrograms() && !slot)) continue;
            period_.addProgram(change.index);
        } else {
            if (change.index < 0 || change.index >= parameterCount_) continue;
            period_.addPosition(change.index, change.value);
        }
        soundChanges_.fetch_add(1, std::memory_order_release);
    }
}

// What the page shows: the values (the lights among them) as this period left them.
void Player::publish() {
    if (settings_.panel == nullptr) return;
    panel::PanelLink& link = *settings_.panel;
    const std::int32_t count = std::min(parameterCount_, panel::PanelLink::kMaxParameters);
    for (std::int32_t i = 0; i < count; ++i) {
        // Not known (an LV2 port after a loaded state): the page keeps what it shows.
        const float position = instrument_.position(i);
        if (!std::isnan(position))
            link.values[std::size_t(i)].store(position, std::memory_order_relaxed);
    }
    link.program.store(slotShown_ >= 0 ? slotShown_ : instrument_.currentProgram(),
                       std::memory_order_relaxed);
    if (sequencer_ != nullptr) {
        link.pattern.store(std::int32_t(sequencer_->currentPattern()), std::memory_order_relaxed);
        link.step.store(sequencer_->playingStep(), std::memory_order_relaxed);
    }
    link.periods.fetch_add(1, std::memory_order_release);
}

void Player::take(const RawMidi& raw) {
    using Kind = MidiMessage::Kind;
    const MidiMessage m = classifyMidi(raw.bytes, raw.size);
    const bool switching =
        active_ != nullptr && active_->patternCount() > 0 && m.channel() == settings_.switchChannel;
    if (active_ != nullptr && m.channel() == settings_.keyChannel && takeKey(raw, m)) return;
    switch (m.kind) {
    case Kind::Malformed:
        malformed_.fetch_add(1, std::memory_order_relaxed);
        return;
    case Kind::System:
        return;
    case Kind::Transport:
        if (active_ != nullptr) active_->clockMessage(raw.offset, m.status, m.data1, m.data2);
        return;
    case Kind::NoteOn:
        // On the switch channel a key picks a pattern by its place in the octave: C the
        // first, C# the second, and so on.
        if (switching) {
            active_->selectPattern(raw.offset, std::size_t(m.data1 % 12));
            return;
        }
        break;
    case Kind::NoteOff:
        if (switching) return;
        break;
    case Kind::Program:
        if (switching)
            active_->selectPattern(raw.offset, m.data1);
        else if (storeHeld_ && settings_.slots != nullptr &&
                 settings_.slots->slotForProgram(m.data1) > 0)
            storeRequest_.store(settings_.slots->slotForProgram(m.data1),
                                std::memory_order_release);
        else
            program(m.data1);
        return;
    case Kind::Control: {
        if (m.data1 == settings_.storeController) {
            storeHeld_ = m.data2 >= 64;
            return;
        }
        const std::int32_t param = settings_.controllers.param[m.data1 & 0x7F];
        if (param >= 0) {
            period_.addPosition(param, static_cast<float>(m.data2) / 127.0f);
            soundChanges_.fetch_add(1, std::memory_order_release);
        }
        break; // the plug-in sees every controller too: it acts on all-notes-off itself
    }
    case Kind::Channel:
        break;
    }
    period_.addMidi(raw.offset, m.status, m.data1, m.data2);
}

// The key channel plays the sequencer: keys transpose it from the next step, the sustain
// pedal holds the transposition, controller 102 starts the pattern again from its first
// step. Returns false for anything else on the channel, which the plug-in gets.
bool Player::takeKey(const RawMidi& raw, const MidiMessage& m) {
    using Kind = MidiMessage::Kind;
    constexpr std::uint8_t kSustainPedal = 64, kRestart = 102;
    if (m.kind == Kind::NoteOn)
        keys_.keyDown(m.data1);
    else if (m.kind == Kind::NoteOff)
        keys_.keyUp(m.data1);
    else if (m.kind == Kind::Control && m.data1 == kSustainPedal)
        keys_.pedal(m.data2 >= 64);
    else if (m.kind == Kind::Control && m.data1 == kRestart) {
        if (m.data2 >= 64) active_->clockMessage(raw.offset, 0xFA, 0, 0);
        return true;
    } else
        return false;
    active_->transpose(raw.offset, keys_.semitones());
    return true;
}

// A factory program, or a filled slot beyond them; anything else is ignored.
void Player::program(std::int32_t program) {
    const bool slot = settings_.slots != nullptr &&
                      settings_.slots->filled(settings_.slots->slotForProgram(program));
    if (program < instrument_.numPrograms() || slot) {
        period_.addProgram(program);
        soundChanges_.fetch_add(1, std::memory_order_release);
    }
}

// The slot's values, as parameter writes: no chunk to decode on the audio thread. False
// for an empty slot, which changes nothing.
bool Player::applySlot(int slot) {
    const SoundSlots& slots = *settings_.slots;
    if (!slots.filled(slot)) return false;
    for (std::size_t i = 0; i < slots.parameterCount(); ++i)
        instrument_.setPosition(slots.parameterIndex(i), slots.value(slot, i));
    return true;
}

// In blocks of at most the plug-in's largest size, each with the events of its frames.
void Player::render(std::int32_t frames, float* left, float* right) {
    const bool stereo = instrument_.channels() > 1;
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(frames - done, blockFrames_);
        std::size_t count = 0;
        for (std::size_t i = 0; i < period_.midiCount; ++i) {
            const PeriodEvents::Midi& e = period_.midi[i];
            if (e.offset < done || e.offset >= done + n) continue;
            const tools::FrameMidi m{e.offset, e.status, e.data1, e.data2};
            if (appendKeepingNoteEnds(block_.data(), count, block_.size(), m,
                                      [](const tools::FrameMidi& f) {
                                          return endsNotes(f.status, f.data1, f.data2);
                                      }) > 0)
                dropped_.fetch_add(1, std::memory_order_relaxed);
        }
        instrument_.process(n, done, {block_.data(), count});
        const std::size_t bytes = std::size_t(n) * sizeof(float);
        std::memcpy(left + done, instrument_.output(0).data(), bytes);
        std::memcpy(right + done, instrument_.output(stereo ? 1 : 0).data(), bytes);
        done += n;
    }
}

} // namespace jackhost
