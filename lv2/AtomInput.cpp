// Reading the MIDI input sequence. Every size in it comes from the host and is checked
// against the sequence's own length before anything behind it is read, so a malformed
// sequence ends the reading instead of reaching past the buffer.
#include "lv2/AtomInput.h"

#include "lv2/PortLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

namespace tarvexlv2 {

// Each URI is mapped once through the host's map. The readers below then compare plain integers
// against atom types and object keys.
Urids::Urids(const LV2_URID_Map& map) {
    const auto id = [&map](const char* uri) { return map.map(map.handle, uri); };
    atomBlank = id(LV2_ATOM__Blank);
    atomObject = id(LV2_ATOM__Object);
    atomChunk = id(LV2_ATOM__Chunk);
    atomFloat = id(LV2_ATOM__Float);
    atomDouble = id(LV2_ATOM__Double);
    atomInt = id(LV2_ATOM__Int);
    atomLong = id(LV2_ATOM__Long);
    midiEvent = id(LV2_MIDI__MidiEvent);
    timePosition = id(LV2_TIME__Position);
    timeSpeed = id(LV2_TIME__speed);
    timeBeatsPerMinute = id(LV2_TIME__beatsPerMinute);
    timeBar = id(LV2_TIME__bar);
    timeBarBeat = id(LV2_TIME__barBeat);
    timeBeatsPerBar = id(LV2_TIME__beatsPerBar);
    timeBeatUnit = id(LV2_TIME__beatUnit);
    timeFrame = id(LV2_TIME__frame);
    bufMaxBlockLength = id(LV2_BUF_SIZE__maxBlockLength);
    stateChunk = id(kStateChunkUri);
    stateProgram = id(kProgramUri);
}

namespace {

// The atom at `at` when it and its whole body lie before `end`, else null.
const LV2_Atom* atomWithin(const std::uint8_t* at, const std::uint8_t* end,
                           std::size_t headerBefore) {
    // Callers keep at below end. First the headers must fit, then the body size. With 24 bytes
    // left and an 8-byte header before the atom, the atom's size may be at most 8.
    const auto room = static_cast<std::size_t>(end - at);
    if (room < headerBefore + sizeof(LV2_Atom)) return nullptr;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(at + headerBefore);
    // The bound is checked by subtraction, so a huge size from the host cannot overflow an
    // addition.
    if (atom->size > room - headerBefore - sizeof(LV2_Atom)) return nullptr;
    return atom;
}

// Where the next record starts: records are padded to 64 bits.
const std::uint8_t* nextRecord(const std::uint8_t* at, std::size_t headerBefore,
                               const LV2_Atom& atom) {
    // Records are padded to 8 bytes. An 8-byte time stamp, the 8-byte atom header and a 3-byte
    // MIDI body make 19 bytes, so the next record starts 24 bytes on.
    return at + lv2_atom_pad_size(static_cast<std::uint32_t>(headerBefore + sizeof(LV2_Atom)) +
                                  atom.size);
}

// A numeric atom's value; false for any other type or a body too small for it.
bool readNumber(const LV2_Atom& atom, const Urids& urids, double& value) {
    // The body is read with memcpy rather than a cast, so its alignment does not matter.
    // Non-finite results (NaN, infinity) answer false and never reach the time info.
    const void* body = &atom + 1;
    if (atom.type == urids.atomFloat && atom.size >= sizeof(float)) {
        float v;
        std::memcpy(&v, body, sizeof v);
        value = v;
    } else if (atom.type == urids.atomDouble && atom.size >= sizeof(double)) {
        std::memcpy(&value, body, sizeof value);
    } else if (atom.type == urids.atomInt && atom.size >= sizeof(std::int32_t)) {
        std::int32_t v;
        std::memcpy(&v, body, sizeof v);
        value = v;
    } else if (atom.type == urids.atomLong && atom.size >= sizeof(std::int64_t)) {
        std::int64_t v;
        std::memcpy(&v, body, sizeof v);
        value = static_cast<double>(v);
    } else {
        return false;
    }
    return std::isfinite(value);
}

// Frames are clamped to the block. In a 512-frame block, frame 600 becomes 511 and -3 becomes 0.
// An empty block maps everything to 0.
std::int32_t frameInBlock(std::int64_t frame, std::uint32_t frames) {
    const std::int64_t last = frames > 0 ? static_cast<std::int64_t>(frames) - 1 : 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, 0, last));
}

// The body must be large enough to hold otype before otype is read.
bool isPosition(const LV2_Atom& atom, const Urids& urids) {
    if (atom.type != urids.atomObject && atom.type != urids.atomBlank) return false;
    if (atom.size < sizeof(LV2_Atom_Object_Body)) return false;
    return reinterpret_cast<const LV2_Atom_Object&>(atom).body.otype == urids.timePosition;
}

} // namespace

// Each property is a key, a context and a value atom. Keys that are not recognised, and values
// that are not numbers, are skipped. The first record that does not fit ends the scan. Tempo,
// beats per bar and beat unit must be above zero, since beatUnit_ is divided by later.
void TransportFollower::hear(const LV2_Atom_Object& position, const Urids& urids) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&position.body + 1);
    const auto* end = reinterpret_cast<const std::uint8_t*>(&position.body) + position.atom.size;
    constexpr std::size_t kKeyHeader = 2 * sizeof(std::uint32_t); // key, context
    bool musical = false;
    for (const std::uint8_t* at = begin; at < end;) {
        const LV2_Atom* value = atomWithin(at, end, kKeyHeader);
        if (value == nullptr) break;
        std::uint32_t key;
        std::memcpy(&key, at, sizeof key);
        double v = 0.0;
        if (readNumber(*value, urids, v)) {
            if (key == urids.timeSpeed) {
                speed_ = v;
                // Any non-zero speed, including a negative one, counts as playing.
                time_.transportPlaying = v != 0.0 ? 1 : 0;
            } else if (key == urids.timeBeatsPerMinute && v > 0.0) {
                time_.tempo = v;
                time_.tempoValid = 1;
            } else if (key == urids.timeBar) {
                bar_ = v, musical = true;
            } else if (key == urids.timeBarBeat) {
                barBeat_ = v, musical = true;
            } else if (key == urids.timeBeatsPerBar && v > 0.0) {
                beatsPerBar_ = v, musical = true;
            } else if (key == urids.timeBeatUnit && v > 0.0) {
                beatUnit_ = v, musical = true;
            } else if (key == urids.timeFrame) {
                time_.samplePos = v;
            }
        }
        at = nextRecord(at, kKeyHeader, *value);
    }
    // The flag is set even when no key was recognised.
    time_.hasTimeInfo = 1;
    // Only keys that arrived are replaced; the others keep their earlier values when the musical
    // position is recomputed.
    if (musical) updateMusicalPosition();
}

// Quarter notes from bars and beats: a beat is 4 / beatUnit quarters.
void TransportFollower::updateMusicalPosition() {
    // With bar 2, 3 beats per bar and beat unit 8: a beat is 0.5 quarters, the bar starts at 3.0,
    // bar beat 1.5 gives ppqPos 3.75, and the signature is 3/8.
    const double quartersPerBeat = 4.0 / beatUnit_;
    time_.barStartPos = bar_ * beatsPerBar_ * quartersPerBeat;
    time_.ppqPos = time_.barStartPos + barBeat_ * quartersPerBeat;
    time_.ppqPosValid = 1;
    time_.timeSigNumerator = static_cast<std::int32_t>(std::lround(beatsPerBar_));
    time_.timeSigDenominator = static_cast<std::int32_t>(std::lround(beatUnit_));
}

// Nothing moves while stopped or with a rate that is not positive; the negated test also catches
// NaN. 512 frames at speed 1, 48000 Hz and 120 bpm add 512 samples and 0.02133 quarters.
void TransportFollower::advance(std::uint32_t frames, double sampleRate) {
    if (speed_ == 0.0 || !(sampleRate > 0.0)) return;
    const double played = frames * speed_;
    time_.samplePos += played;
    if (time_.ppqPosValid) time_.ppqPos += played / sampleRate * time_.tempo / 60.0;
}

void readSequence(const LV2_Atom_Sequence* sequence, std::uint32_t frames, const Urids& urids,
                  mpc::Plugin& plugin, TransportFollower& transport,
                  mpc::ProcessContext& blockTime) {
    // The block starts from the transport state left by earlier blocks. A null or too-short
    // sequence leaves only that.
    blockTime = transport.time();
    if (sequence == nullptr || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&sequence->body + 1);
    const auto* end = reinterpret_cast<const std::uint8_t*>(&sequence->body) + sequence->atom.size;
    constexpr std::size_t kTimeHeader = sizeof(std::int64_t); // the event's time stamp
    for (const std::uint8_t* at = begin; at < end;) {
        const LV2_Atom* body = atomWithin(at, end, kTimeHeader);
        if (body == nullptr) break;
        std::int64_t frame;
        std::memcpy(&frame, at, sizeof frame);
        if (body->type == urids.midiEvent) {
            // Messages of one to three bytes are copied into a zeroed array, so absent data bytes
            // read as 0. Longer MIDI bodies are skipped.
            if (body->size >= 1 && body->size <= 3) {
                std::uint8_t bytes[3] = {};
                std::memcpy(bytes, body + 1, body->size);
                plugin.queueMidiEvent(frameInBlock(frame, frames), bytes[0], bytes[1], bytes[2]);
            }
        } else if (isPosition(*body, urids)) {
            transport.hear(reinterpret_cast<const LV2_Atom_Object&>(*body), urids);
            // Only a position at or before the block start replaces this block's time. Later
            // positions update the transport alone, and take effect in the next block.
            if (frame <= 0) blockTime = transport.time();
        }
        at = nextRecord(at, kTimeHeader, *body);
    }
}

} // namespace tarvexlv2
