// One block's MIDI input as an LV2 host delivers it: an atom sequence carrying MIDI
// messages and the host's time:Position objects. MIDI goes into the plug-in's event
// queue with its frame; positions update the transport the block wrapper hands on.
#pragma once

#include "framework/Plugin.h"

#include <cstdint>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

namespace tarvexlv2 {

// The URIs the binding reads or writes, mapped once at instantiation.
struct Urids {
    LV2_URID atomBlank = 0;
    LV2_URID atomObject = 0;
    LV2_URID atomChunk = 0;
    LV2_URID atomFloat = 0;
    LV2_URID atomDouble = 0;
    LV2_URID atomInt = 0;
    LV2_URID atomLong = 0;
    LV2_URID midiEvent = 0;
    LV2_URID timePosition = 0;
    LV2_URID timeSpeed = 0;
    LV2_URID timeBeatsPerMinute = 0;
    LV2_URID timeBar = 0;
    LV2_URID timeBarBeat = 0;
    LV2_URID timeBeatsPerBar = 0;
    LV2_URID timeBeatUnit = 0;
    LV2_URID timeFrame = 0;
    LV2_URID bufMaxBlockLength = 0;
    LV2_URID stateChunk = 0;
    LV2_URID stateProgram = 0;

    explicit Urids(const LV2_URID_Map& map);
};

// The host's transport as last heard. A host sends a position whenever the transport
// changes (speed, tempo, a jump); in between it runs on, so the position is advanced
// here block by block.
class TransportFollower {
  public:
    // The time fields of a block context: hasTimeInfo set once anything was heard.
    const mpc::ProcessContext& time() const { return time_; }
    // Takes the properties present in one time:Position object; others keep their value.
    void hear(const LV2_Atom_Object& position, const Urids& urids);
    // The transport after a block of `frames` at `sampleRate`.
    void advance(std::uint32_t frames, double sampleRate);

  private:
    void updateMusicalPosition();

    mpc::ProcessContext time_;
    double speed_ = 0.0;
    double bar_ = 0.0;
    double barBeat_ = 0.0;
    double beatsPerBar_ = 4.0;
    double beatUnit_ = 4.0;
};

// Reads a block's sequence (null: no input). MIDI messages of one to three bytes are
// queued at their frame, clamped into the block; longer ones (SysEx) are ignored, as
// SysEx events are under VST. A position at the first frame applies to this block, as
// a VST host's time information would; one later in the block applies from the next
// block on, so a stop never comes before the notes of its own block. `blockTime`
// receives the transport for this block. Audio thread: no allocation.
void readSequence(const LV2_Atom_Sequence* sequence, std::uint32_t frames, const Urids& urids,
                  mpc::Plugin& plugin, TransportFollower& transport,
                  mpc::ProcessContext& blockTime);

} // namespace tarvexlv2
