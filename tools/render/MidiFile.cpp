// Standard MIDI File reader. Strict where a wrong guess would play wrong notes (lengths,
// data bytes, running status), lenient where players agree (alien chunks, a missing
// end-of-track marker, data after the last track).
#include "tools/render/MidiFile.h"

#include "tools/common/InputError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tools {
namespace {

// This tempo holds until a track's first tempo event.
constexpr std::uint32_t kDefaultTempoUs = 500000; // 120 beats per minute

// A channel event at its absolute tick in its track, before the tick is turned into seconds.
struct TickEvent {
    std::uint64_t tick;
    std::uint8_t status, data1, data2;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t usPerQuarter;
};

// Only the low byte is shown, for example 0x9C gives "0x9C".
std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// Holds references to the name and the bytes, so it must not outlive them. at(), be16() and be32()
// do not check bounds, so callers check sizes first.
class ByteReader {
  public:
    ByteReader(const std::string& name, const std::vector<std::uint8_t>& bytes)
        : name_(name), bytes_(bytes) {}

    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        throw InputError(name_ + ": byte " + std::to_string(at) + ": " + what);
    }

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t at(std::size_t offset) const { return bytes_[offset]; }

    std::uint32_t be32(std::size_t offset) const {
        // Big-endian: bytes 00 00 00 06 give 6.
        return (std::uint32_t(bytes_[offset]) << 24) | (std::uint32_t(bytes_[offset + 1]) << 16) |
               (std::uint32_t(bytes_[offset + 2]) << 8) | std::uint32_t(bytes_[offset + 3]);
    }
    std::uint16_t be16(std::size_t offset) const {
        return std::uint16_t((bytes_[offset] << 8) | bytes_[offset + 1]);
    }
    // Four printable ASCII characters, as every chunk type is named.
    bool chunkIdAt(std::size_t offset) const {
        // Fewer than four bytes left is no chunk id.
        if (offset + 4 > bytes_.size()) return false;
        return std::all_of(bytes_.begin() + offset, bytes_.begin() + offset + 4,
                           [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    }
    bool idAt(std::size_t offset, const char* id) const {
        return offset + 4 <= bytes_.size() && std::equal(id, id + 4, bytes_.begin() + offset);
    }

  private:
    const std::string& name_;
    const std::vector<std::uint8_t>& bytes_;
};

// One track chunk's events, read between [begin, end) of the file.
class TrackReader {
  public:
    TrackReader(const ByteReader& file, std::size_t begin, std::size_t end, int trackNumber)
        : file_(file), pos_(begin), end_(end), track_(trackNumber) {}

    // Appends the track's channel events and tempo changes; returns the tick where it ends.
    std::uint64_t read(std::vector<TickEvent>& events, std::vector<TempoChange>& tempos) {
        // Delta times add up into the absolute tick. running holds the last channel status, for
        // events that omit theirs.
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        while (pos_ < end_) {
            tick += readLength();
            const std::size_t statusAt = pos_;
            std::uint8_t status = byte();
            // A byte below 0x80 is a data byte under running status. The status is reused, and the
            // byte is read again as data.
            if (status < 0x80) {
                if (running == 0)
                    file_.fail(statusAt, "data byte " + hexByte(status) +
                                             " with no running status (track " +
                                             std::to_string(track_) + ")");
                status = running;
                --pos_; // the byte just read is the first data byte
            } else if (status < 0xF0) {
                running = status;
            }

            if (status == 0xFF) {
                running = 0;
                const std::uint8_t type = byte();
                const std::uint32_t length = readLength();
                const std::size_t dataAt = pos_;
                // The meta event's data is skipped before its type is looked at, so the whole
                // event must lie inside the chunk, even an end of track.
                skip(length);
                if (type == 0x2F) { // end of track: anything after it is ignored
                    ended_ = true;
                    return tick;
                }
                if (type == 0x51) {
                    if (length != 3)
                        file_.fail(dataAt, "tempo event has " + std::to_string(length) +
                                               " data bytes (expected 3)");
                    // Three big-endian bytes give microseconds per quarter note. Zero is refused,
                    // because it would make every later tick time the same.
                    const std::uint32_t us = (std::uint32_t(file_.at(dataAt)) << 16) |
                                             (std::uint32_t(file_.at(dataAt + 1)) << 8) |
                                             file_.at(dataAt + 2);
                    if (us == 0) file_.fail(dataAt, "tempo of 0 microseconds per quarter note");
                    tempos.push_back({tick, us});
                }
            } else if (status == 0xF0 || status == 0xF7) {
                running = 0;
                skip(readLength());
            } else if (status >= 0xF0) {
                file_.fail(statusAt,
                           "status byte " + hexByte(status) + " cannot appear in a MIDI file");
            } else {
                // The high nibble is the event kind. Program change (0xC) and channel pressure
                // (0xD) carry one data byte, and the other kinds carry two.
                const unsigned kind = status >> 4;
                const bool oneDataByte = kind == 0xC || kind == 0xD;
                TickEvent event{tick, status, dataByte(), 0};
                if (!oneDataByte) event.data2 = dataByte();
                events.push_back(event);
            }
        }
        return tick; // no end-of-track marker: the chunk's end ends the track
    }

    // The track's end-of-track event was read (and not only the chunk's end reached).
    bool ended() const { return ended_; }

  private:
    bool ended_ = false;
    std::uint8_t byte() {
        if (pos_ >= end_) truncated();
        return file_.at(pos_++);
    }

    // A data byte with its top bit set is refused, not taken as a new status.
    std::uint8_t dataByte() {
        const std::size_t at = pos_;
        const std::uint8_t value = byte();
        if (value >= 0x80)
            file_.fail(at, "data byte " + hexByte(value) + " has its top bit set (track " +
                               std::to_string(track_) + ")");
        return value;
    }

    // Variable-length quantity: 7 bits per byte, most significant first, at most 4 bytes.
    std::uint32_t readLength() {
        // For example, bytes 0x81 0x00 read as 1, then 1·128 + 0 = 128. Four bytes give at most 28
        // bits.
        const std::size_t at = pos_;
        std::uint32_t value = 0;
        for (int count = 0; count < 4; ++count) {
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) return value;
        }
        file_.fail(at, "variable-length number longer than 4 bytes (track " +
                           std::to_string(track_) + ")");
    }

    void skip(std::uint32_t count) {
        // Compares with the bytes left rather than adding to pos_, so a huge count cannot wrap.
        if (count > end_ - pos_) truncated();
        pos_ += count;
    }

    [[noreturn]] void truncated() const {
        // Reported at the chunk's end offset, where the bytes ran out.
        file_.fail(end_, "event runs past the end of track " + std::to_string(track_));
    }

    const ByteReader& file_;
    std::size_t pos_;
    std::size_t end_;
    int track_;
};

// Maps ticks to seconds through the tempo changes, which must be sorted by tick.
class TempoMap {
  public:
    TempoMap(const std::vector<TempoChange>& tempos, double ticksPerQuarter)
        : ticksPerQuarter_(ticksPerQuarter) {
        // Each segment stores the seconds at its first tick, taken from the segment before it.
        // With 480 ticks per quarter and a change to 250000 µs at tick 960, that segment starts at
        // 960/480·0.5 = 1.0 s.
        Segment start{0, 0.0, kDefaultTempoUs};
        segments_.push_back(start);
        for (const TempoChange& change : tempos) {
            const Segment& last = segments_.back();
            segments_.push_back(
                {change.tick, secondsWithin(last, change.tick), change.usPerQuarter});
        }
    }

    double seconds(std::uint64_t tick) const {
        // upper_bound finds the first segment starting after the tick, and the one before it
        // covers the tick. The first segment starts at tick 0, so `next - 1` is always valid. Of
        // several changes at one tick, the last applies.
        auto next = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                     [](std::uint64_t t, const Segment& s) { return t < s.tick; });
        return secondsWithin(*(next - 1), tick);
    }

  private:
    struct Segment {
        std::uint64_t tick;
        double startSec;
        std::uint32_t usPerQuarter;
    };

    double secondsWithin(const Segment& segment, std::uint64_t tick) const {
        return segment.startSec +
               double(tick - segment.tick) / ticksPerQuarter_ * (segment.usPerQuarter * 1e-6);
    }

    double ticksPerQuarter_;
    std::vector<Segment> segments_;
};

} // namespace

bool looksLikeMidiFile(const std::vector<std::uint8_t>& bytes) {
    // Only the first four bytes are compared, so a later part of the header may still be refused
    // by readMidiFile.
    return bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'T' && bytes[2] == 'h' &&
           bytes[3] == 'd';
}

bool hasMidiFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "dir.v2/song" has no extension. The
    // comparison ignores case, so "Song.MID" matches.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mid" || extension == "midi" || extension == "smf";
}

Performance readMidiFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const ByteReader file(name, bytes);
    if (bytes.empty()) throw InputError(name + ": the file is empty, not a Standard MIDI File");
    if (!looksLikeMidiFile(bytes)) file.fail(0, "not a Standard MIDI File (no MThd header)");
    // 14 bytes are the 8-byte chunk header and the 6 header bytes read below.
    if (bytes.size() < 14) file.fail(bytes.size(), "file ends inside the MThd header");
    const std::uint32_t headerLength = file.be32(4);
    if (headerLength < 6)
        file.fail(4, "MThd length " + std::to_string(headerLength) + " is shorter than 6");
    // Written as a subtraction so the sum cannot overflow. The size is at least 14 here.
    if (headerLength > bytes.size() - 8)
        file.fail(4,
                  "MThd length " + std::to_string(headerLength) + " runs past the end of the file");

    const unsigned format = file.be16(8);
    const unsigned trackCount = file.be16(10);
    const unsigned division = file.be16(12);
    if (format == 2) file.fail(8, "format 2 (independent sequences) is not supported");
    if (format > 2) file.fail(8, "unknown format " + std::to_string(format));
    if (trackCount == 0) file.fail(10, "the header announces no tracks");
    if (format == 0 && trackCount != 1)
        file.fail(10,
                  "format 0 file announces " + std::to_string(trackCount) + " tracks (must be 1)");

    // Ticks per quarter note, or for time-code division ticks per second with the tempo
    // ignored: then a "quarter" of one second at the default tempo's 0.5 s is rescaled.
    double ticksPerQuarter = 0.0;
    bool timeCode = (division & 0x8000u) != 0;
    if (timeCode) {
        // The high byte is minus the frame rate as a signed byte. For example, division 0xE728
        // gives 0xE7 = -25, so 25 fps, with 40 ticks per frame, and then 25·40·0.5 = 500 "ticks
        // per quarter", that is 1000 ticks per second.
        const int fps = -static_cast<std::int8_t>(division >> 8);
        const unsigned ticksPerFrame = division & 0xFFu;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            file.fail(12, "unknown time-code frame rate " + std::to_string(fps));
        if (ticksPerFrame == 0) file.fail(12, "time-code division with 0 ticks per frame");
        // 29 stands for the 30000/1001 rate.
        const double framesPerSec = fps == 29 ? 30000.0 / 1001.0 : fps;
        ticksPerQuarter = framesPerSec * ticksPerFrame * kDefaultTempoUs * 1e-6;
    } else {
        if (division == 0) file.fail(12, "division of 0 ticks per quarter note");
        ticksPerQuarter = division;
    }

    std::vector<TickEvent> events;
    std::vector<TempoChange> tempos;
    std::uint64_t endTick = 0;
    // Header bytes past the six that are read are skipped.
    std::size_t pos = 8 + headerLength;
    unsigned tracksRead = 0;
    // Starts true, so no cut track is looked for before the first chunk.
    bool lastTrackEnded = true;
    // A track chunk whose length is too short ends at an event boundary without its
    // end-of-track event, and its later events follow where the next chunk should be.
    // Bytes there that are no chunk but read as events are refused, not skipped.
    const auto refuseCutTrack = [&](std::size_t at) {
        // Nothing is refused after a track that ended properly, or where the next bytes look like
        // a chunk id. Otherwise the rest of the file is read as events, and any channel event
        // found there is refused.
        if (lastTrackEnded || file.chunkIdAt(at)) return;
        std::vector<TickEvent> more;
        std::vector<TempoChange> moreTempos;
        try {
            TrackReader(file, at, bytes.size(), 0).read(more, moreTempos);
        } catch (const InputError&) {
            // Events up to where the bytes stopped making sense still count.
        }
        if (!more.empty())
            file.fail(at, "track " + std::to_string(tracksRead) +
                              " has no end-of-track event and events follow its chunk: its "
                              "length cuts it short");
    };
    while (tracksRead < trackCount) {
        refuseCutTrack(pos);
        // pos never passes the end here, because each chunk's length was checked against the bytes
        // left.
        if (bytes.size() - pos < 8)
            file.fail(pos, "file ends after " + std::to_string(tracksRead) + " of " +
                               std::to_string(trackCount) + " tracks");
        const std::uint32_t length = file.be32(pos + 4);
        const bool isTrack = file.idAt(pos, "MTrk");
        if (length > bytes.size() - pos - 8)
            file.fail(pos + 4, std::string(isTrack ? "track" : "chunk") + " length " +
                                   std::to_string(length) + " runs past the end of the file (" +
                                   std::to_string(bytes.size() - pos - 8) + " bytes remain)");
        // A chunk of another type uses no track number, and the loop goes on until trackCount MTrk
        // chunks are read.
        if (isTrack) { // other chunk types are skipped, as the format asks of readers
            ++tracksRead;
            TrackReader track(file, pos + 8, pos + 8 + length, static_cast<int>(tracksRead));
            endTick = std::max(endTick, track.read(events, tempos));
            lastTrackEnded = track.ended();
        }
        pos += 8 + std::size_t(length);
    }
    // Trailing bytes are accepted unless the last track had no end-of-track event.
    if (pos < bytes.size()) refuseCutTrack(pos);

    // Tracks were appended one after another: a stable sort by tick merges them and keeps
    // the file's order among events at the same tick.
    auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(events.begin(), events.end(), byTick);
    std::stable_sort(tempos.begin(), tempos.end(), byTick);
    // With time-code division, tempo events are read and checked but then ignored, so only the
    // default tempo applies.
    if (timeCode) tempos.clear();
    const TempoMap map(std::move(tempos), ticksPerQuarter);

    Performance song;
    song.midi.reserve(events.size());
    for (const TickEvent& e : events)
        song.midi.push_back({map.seconds(e.tick), e.status, e.data1, e.data2});
    // The length runs to the latest track end, including each delta before an end-of-track event.
    song.lengthSec = map.seconds(endTick);
    return song;
}

} // namespace tools

namespace tools {

// `channel` counts from 1. Every event of that channel is kept, not only notes. A note-on counts
// as a note only with a velocity above 0. If channel 1 is asked for and notes are on channels 2
// and 10, the message lists "2, 10".
Performance onlyChannel(const Performance& performance, int channel, const std::string& name) {
    Performance out;
    out.params = performance.params;
    out.lengthSec = performance.lengthSec;
    bool hasNotes[16] = {};
    for (const TimedMidi& m : performance.midi) {
        const int ch = m.status & 0x0F;
        if ((m.status & 0xF0) == 0x90 && m.data2 > 0) hasNotes[ch] = true;
        if (ch == channel - 1) out.midi.push_back(m);
    }
    if (!hasNotes[channel - 1]) {
        std::string with;
        for (int ch = 0; ch < 16; ++ch)
            if (hasNotes[ch]) with += (with.empty() ? "" : ", ") + std::to_string(ch + 1);
        throw InputError(name + ": no notes on MIDI channel " + std::to_string(channel) +
                         (with.empty() ? std::string(" (it has no notes at all)")
                                       : " (notes are on channel " + with + ")"));
    }
    return out;
}

} // namespace tools
