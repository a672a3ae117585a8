// The audio thread's work for one JACK period, apart from JACK itself: incoming MIDI and
// the sequencer's events turned into parameter writes, program changes and the plug-in's
// event list, then the plug-in rendered into the output buffers.
#pragma once

#include "tools/common/Instrument.h"
#include "tools/jack/ControllerMap.h"
#include "tools/jack/KeyTranspose.h"
#include "tools/jack/MidiMessage.h"
#include "tools/jack/PeriodEvents.h"
#include "tools/jack/Sequencer.h"
#include "tools/jack/SoundSlots.h"
#include "tools/panel/PanelLink.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace jackhost {

// One incoming MIDI event as the port delivers it.
struct RawMidi {
    std::int32_t offset = 0; // frame in the period
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

struct PlayerSettings {
    ControllerMap controllers;
    // Channel (0-15) whose notes and program changes pick the sequencer's pattern; -1
    // when there is no sequencer.
    int switchChannel = -1;
    // The web panel's changes and view of the sound, or null without a panel.
    panel::PanelLink* panel = nullptr;
    // Channel (0-15) whose keys transpose the running pattern, -1 for none; the key
    // `baseNote` plays it at its own pitch. `latchKeys`: the last transposition stays
    // after the keys are released.
    int keyChannel = -1;
    int baseNote = 48;
    bool latchKeys = false;
    // Program changes beyond the factory programs recall these; null without a state file.
    const SoundSlots* slots = nullptr;
    // Controller (0-127) that, held at 64 or more, turns a program change into a store
    // into that slot; -1 for none.
    int storeController = -1;
};

class Player {
  public:
    // The sequencer may be null.
    Player(tools::Instrument& instrument, const PlayerSettings& settings, Sequencer* sequencer);

    // Before the first period: switches the plug-in on for the server's rate and period.
    void start(double sampleRate, std::int32_t frames);

    // A rate the instrument cannot follow on the audio thread (see Instrument::follow)
    // silences the periods until the main thread has restarted it: the rate to restart
    // at, 0 for none. Only the main thread restarts, and only while this is not 0.
    double rateToRestart() const { return restartRate_.load(std::memory_order_acquire); }
    // Main thread, after instrument.restart(rate): the audio thread plays it again.
    void restarted(double rate) {
        double expected = rate;
        restartRate_.compare_exchange_strong(expected, 0.0, std::memory_order_acq_rel);
    }

    // Audio thread, once per period: never allocates, locks or waits. `events` in frame
    // order; `left` and `right` receive `frames` samples each (the same channel when the
    // plug-in has one output).
    void process(const RawMidi* events, std::size_t count, std::int32_t frames, double sampleRate,
                 float* left, float* right);

    // Any thread: while held, the sequencer does not run (its clock does not start); the
    // host holds it until the outputs it was asked to connect are connected, so that the
    // first note is heard whole and on both channels alike. Live MIDI plays meanwhile.
    void holdSequencer(bool held) { held_.store(held, std::memory_order_release); }

    // Any thread (a panel, say): recalls a filled slot at the next period.
    void recallSlot(int slot) { recallRequest_.store(slot, std::memory_order_release); }
    // Not the audio thread: the slot a store was asked for from MIDI since the last call,
    // 0 for none. The caller snapshots the parameters and stores them.
    int takeStoreRequest() { return storeRequest_.exchange(0, std::memory_order_acq_rel); }

    // Read from any thread.
    // Parameter and program changes made from MIDI; the state saver watches it.
    std::uint64_t soundChanges() const { return soundChanges_.load(std::memory_order_acquire); }
    std::uint64_t malformedMidi() const { return malformed_.load(std::memory_order_relaxed); }
    std::uint64_t droppedEvents() const { return dropped_.load(std::memory_order_relaxed); }
    // Audio thread: events that did not fit before they reached the player.
    void countDropped(std::size_t n) { dropped_.fetch_add(n, std::memory_order_relaxed); }

  private:
    void take(const RawMidi& raw);
    void takePanelChanges();
    void publish();
    void render(std::int32_t frames, float* left, float* right);
    void program(std::int32_t program);
    bool applySlot(int slot);
    bool takeKey(const RawMidi& raw, const MidiMessage& m);

    tools::Instrument& instrument_;
    PlayerSettings settings_;
    std::int32_t parameterCount_;
    Sequencer* sequencer_;
    Sequencer* active_ = nullptr; // this period: the sequencer, or null while held
    std::atomic<bool> held_{false};
    KeyTranspose keys_;
    bool storeHeld_ = false; // audio thread: the store controller is down
    std::atomic<int> storeRequest_{0};
    std::atomic<int> recallRequest_{0};
    PeriodEvents period_;
    std::array<tools::FrameMidi, tools::Instrument::kMaxEventsPerBlock> block_;
    double sampleRate_ = 0.0;
    std::int32_t blockFrames_ = 0;
    // The program number of the slot last recalled, while no change to the sound came
    // after it; -1 otherwise, when the plug-in's own program is the one shown.
    std::int32_t slotShown_ = -1;
    std::atomic<double> restartRate_{0.0};
    std::atomic<std::uint64_t> soundChanges_{0};
    std::atomic<std::uint64_t> malformed_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace jackhost
