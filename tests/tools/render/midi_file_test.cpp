// The Standard MIDI File reader: good files merge into one time line in seconds; bad ones
// fail with a message naming the file and the byte.
#include "tools/common/InputError.h"
#include "tools/render/MidiFile.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends b to a copy of a, so a case can be built by chaining + on byte vectors without changing
// any of its parts.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the 14-byte MThd chunk: fixed length 6, then format, track count and division as 16-bit
// big-endian fields. The high bytes of format and tracks are written as 0, so both only take
// values up to 255. Division keeps all 16 bits, which the time-code cases need (0xE728 splits into
// 0xE7 and 0x28).
Bytes header(unsigned format, unsigned tracks, unsigned division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            std::uint8_t(format),
            0,
            std::uint8_t(tracks),
            std::uint8_t(division >> 8),
            std::uint8_t(division & 0xFF)};
}

// Writes a 4-character id, a 32-bit big-endian body length and the body, so id must point to at
// least four chars. The length is taken from the body, so a chunk whose declared length disagrees
// with its bytes has to be written out by hand, as the bad cases do.
Bytes chunk(const char* id, const Bytes& body) {
    const std::size_t n = body.size();
    Bytes out{std::uint8_t(id[0]),  std::uint8_t(id[1]),   std::uint8_t(id[2]),
              std::uint8_t(id[3]),  std::uint8_t(n >> 24), std::uint8_t(n >> 16),
              std::uint8_t(n >> 8), std::uint8_t(n)};
    return out + body;
}

// Every track built here goes through chunk, so its declared length always matches its body.
Bytes track(const Bytes& body) {
    return chunk("MTrk", body);
}

// Delta time 0 followed by the end-of-track meta event, appended to track bodies that should end
// cleanly.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// One expected event: its time in seconds and its message bytes. Messages with one data byte
// expect data2 as 0.
struct Expected {
    double timeSec;
    std::uint8_t status, data1, data2;
};

// The what field labels the case in failure output through SCOPED_TRACE. lengthSec is the time at
// which the merged tracks end, the end marker included where there is one.
struct GoodCase {
    const char* what;
    Bytes file;
    std::vector<Expected> events;
    double lengthSec;
};

} // namespace

TEST(MidiFile, ReadsGoodFilesIntoOneTimeLine) {
    const GoodCase cases[] = {
        {"format 0 at the default 120 bpm: 96 ticks per quarter is half a second",
         header(0, 1, 96) + track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x60, 0xFF, 0x2F, 0}),
         {{0.0, 0x90, 60, 100}, {0.5, 0x80, 60, 0}},
         1.0},
        {"running status, a two-byte delta and a note-on of velocity 0",
         header(0, 1, 96) +
             track(Bytes{0x00, 0x91, 40, 90, 0x81, 0x00, 40, 0, 0x00, 43, 127} + kEnd),
         {{0.0, 0x91, 40, 90}, {128.0 / 192.0, 0x91, 40, 0}, {128.0 / 192.0, 0x91, 43, 127}},
         128.0 / 192.0},
        {"a tempo change halfway: 1 s per quarter from tick 96 on",
         header(0, 1, 96) + track(Bytes{0x00, 0x90, 50, 80, 0x60, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40,
                                        0x60, 0x80, 50, 0} +
                                  kEnd),
         {{0.0, 0x90, 50, 80}, {1.5, 0x80, 50, 0}},
         1.5},
        {"format 1: tempo track, two channels merged in time, file order kept at equal times",
         header(1, 3, 48) +
             track(Bytes{0x00, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90} + kEnd) + // 250000 us: 240 bpm
             track(Bytes{0x00, 0x92, 36, 127, 0x30, 0x82, 36, 0} + kEnd) +
             track(Bytes{0x30, 0x99, 38, 64, 0x18, 0x89, 38, 0} + kEnd),
         {{0.0, 0x92, 36, 127}, {0.25, 0x82, 36, 0}, {0.25, 0x99, 38, 64}, {0.375, 0x89, 38, 0}},
         0.375},
        {"time-code division, 25 frames of 40 ticks: 1000 ticks a second, tempo ignored",
         header(0, 1, 0xE728) +
             track(Bytes{0x00, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40, 0x83, 0x74, 0x90, 60, 1} + kEnd),
         {{0.5, 0x90, 60, 1}},
         0.5},
        {"meta text, system exclusive and an alien chunk are skipped; one-data-byte messages",
         header(0, 1, 96) + chunk("XFIH", {1, 2, 3}) +
             track(Bytes{0x00, 0xFF, 0x03, 4,    'b', 'a',  's', 's',  0x00, 0xF0, 3, 0x43,
                         0x12, 0xF7, 0x00, 0xC0, 5,   0x00, 6,   0x00, 0xB0, 123,  0} +
                   kEnd),
         {{0.0, 0xC0, 5, 0}, {0.0, 0xC0, 6, 0}, {0.0, 0xB0, 123, 0}},
         0.0},
        {"a track without end marker ends with its chunk; bytes after the last track are ignored",
         header(0, 1, 96) + track({0x00, 0x90, 60, 100, 0x30, 0x80, 60, 0}) + Bytes{0xDE, 0xAD},
         {{0.0, 0x90, 60, 100}, {0.25, 0x80, 60, 0}},
         0.25},
    };
    // In the running-status case, the delta 0x81 0x00 is 128 ticks, and at 192 ticks a second that
    // is 128/192 s. The note without its own status byte reuses 0x91.
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The name given here starts every error message in the bad cases. The bytes come from
        // memory, with no file on disk.
        const tools::Performance song = tools::readMidiFile("song.mid", c.file);
        // ASSERT stops this case at a count mismatch, so the indexed loop below never reads past
        // song.midi.
        ASSERT_EQ(song.midi.size(), c.events.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(i);
            // Times come from double arithmetic on ticks and tempos, so they are compared within
            // 1e-12 rather than exactly.
            EXPECT_NEAR(song.midi[i].timeSec, c.events[i].timeSec, 1e-12);
            EXPECT_EQ(song.midi[i].status, c.events[i].status);
            EXPECT_EQ(song.midi[i].data1, c.events[i].data1);
            EXPECT_EQ(song.midi[i].data2, c.events[i].data2);
        }
        EXPECT_NEAR(song.lengthSec, c.lengthSec, 1e-12);
        // Even the control change in the skipping case (0xB0, 123) is expected among the midi
        // events, so params stays empty for every file here.
        EXPECT_TRUE(song.params.empty());
    }
}

// Each message has the form name, byte offset, reason, and is compared whole. The offset is where
// the fault was found: a header ending after 10 bytes gives byte 10, and an MThd length that is
// too short gives byte 4, where that field starts.
TEST(MidiFile, RejectsBadFilesNamingTheByte) {
    struct BadCase {
        Bytes file;
        const char* message;
    };
    const BadCase cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0},
         "song.mid: byte 0: not a Standard MIDI File (no MThd header)"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0},
         "song.mid: byte 10: file ends inside the MThd header"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1, 0, 96},
         "song.mid: byte 4: MThd length 4 is shorter than 6"},
        {header(2, 1, 96) + track(kEnd),
         "song.mid: byte 8: format 2 (independent sequences) is not supported"},
        {header(0, 2, 96) + track(kEnd) + track(kEnd),
         "song.mid: byte 10: format 0 file announces 2 tracks (must be 1)"},
        {header(1, 0, 96), "song.mid: byte 10: the header announces no tracks"},
        {header(0, 1, 0) + track(kEnd), "song.mid: byte 12: division of 0 ticks per quarter note"},
        {header(0, 1, 0xE928) + track(kEnd), "song.mid: byte 12: unknown time-code frame rate 23"},
        {header(1, 2, 96) + track(kEnd), "song.mid: byte 26: file ends after 1 of 2 tracks"},
        {header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 100} + kEnd,
         "song.mid: byte 18: track length 100 runs past the end of the file (4 bytes remain)"},
        {header(0, 1, 96) + track({0x00, 0x90, 60}),
         "song.mid: byte 25: event runs past the end of track 1"},
        {header(0, 1, 96) + track(Bytes{0x00, 0xF0, 9, 1, 2}),
         "song.mid: byte 27: event runs past the end of track 1"},
        {header(0, 1, 96) + track(Bytes{0x00, 0x90, 60, 0x80} + kEnd),
         "song.mid: byte 25: data byte 0x80 has its top bit set (track 1)"},
        {header(0, 1, 96) + track(Bytes{0x00, 60, 100} + kEnd),
         "song.mid: byte 23: data byte 0x3C with no running status (track 1)"},
        {header(0, 1, 96) +
             track(Bytes{0x00, 0x90, 60, 1, 0x00, 0xF0, 1, 0xF7, 0x00, 62, 1} + kEnd),
         "song.mid: byte 31: data byte 0x3E with no running status (track 1)"},
        {header(0, 1, 96) + track(Bytes{0x00, 0xFF, 0x51, 2, 0x07, 0xA1} + kEnd),
         "song.mid: byte 26: tempo event has 2 data bytes (expected 3)"},
        {header(0, 1, 96) + track(Bytes{0x00, 0xFF, 0x51, 3, 0, 0, 0} + kEnd),
         "song.mid: byte 26: tempo of 0 microseconds per quarter note"},
        {header(0, 1, 96) + track(Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1} + kEnd),
         "song.mid: byte 22: variable-length number longer than 4 bytes (track 1)"},
        {header(0, 1, 96) + track(Bytes{0x00, 0xF3, 1} + kEnd),
         "song.mid: byte 23: status byte 0xF3 cannot appear in a MIDI file"},
    };
    // A case that reads without throwing is reported through ADD_FAILURE. Any exception other than
    // InputError escapes the test and fails it as well.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            tools::readMidiFile("song.mid", c.file);
            ADD_FAILURE() << "read without an error";
        } catch (const tools::InputError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(MidiFile, EveryTruncationOfAGoodFileFailsCleanly) {
    // A file cut anywhere must give an error, never a crash or a read past the buffer
    // (run under a sanitizer this is the strongest guard of the reader).
    const Bytes file =
        header(1, 2, 96) + track(Bytes{0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20} + kEnd) +
        track(Bytes{0x00, 0x90, 60, 100, 0x83, 0x00, 60, 0, 0x00, 0xF0, 2, 1, 0xF7} + kEnd);
    // The uncut file must read, so every failure in the loop below comes from the cut alone.
    ASSERT_NO_THROW(tools::readMidiFile("cut.mid", file));
    // Every prefix from empty to one byte short is tried. The header announces two tracks and each
    // chunk states its length, so a cut anywhere leaves the header, a chunk length or the track
    // count unmet. For example, a cut right after the first track gives "file ends after 1 of 2
    // tracks".
    for (std::size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        // The long cast gives the iterator offset a signed type.
        const Bytes cut(file.begin(), file.begin() + long(size));
        EXPECT_THROW(tools::readMidiFile("cut.mid", cut), tools::InputError);
    }
}
