// A period with more events than fit: what is dropped is counted, and nothing that ends a
// note is dropped while something else could be.
#include "tools/jack/PeriodEvents.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using jackhost::PeriodEvents;

TEST(PeriodEventsTest, NoteEndsAreKeptAheadOfWhatIsDropped) {
    struct Case {
        const char* what;
        std::uint8_t status, data1, data2;
    } const cases[] = {
        {"note-off", 0x80, 36, 0},
        {"note-on at velocity 0", 0x93, 36, 0},
        {"all notes off", 0xB0, 123, 0},
        {"all sound off", 0xB5, 120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto period = std::make_unique<PeriodEvents>();
        period->clear();
        period->addMidi(0, 0x90, 36, 100);
        for (std::size_t i = 1; i < PeriodEvents::kMaxMidi; ++i)
            period->addMidi(std::int32_t(i / 8), 0xB0, 74, std::uint8_t(i & 0x7F));
        EXPECT_EQ(period->dropped, 0u);
        period->addMidi(200, 0xB0, 74, 1); // an ordinary message: it is the one dropped
        EXPECT_EQ(period->dropped, 1u);
        period->addMidi(201, c.status, c.data1, c.data2);
        EXPECT_EQ(period->dropped, 2u);
        ASSERT_EQ(period->midiCount, PeriodEvents::kMaxMidi);
        const PeriodEvents::Midi& last = period->midi[PeriodEvents::kMaxMidi - 1];
        EXPECT_EQ(last.offset, 201);
        EXPECT_EQ(last.status, c.status);
        EXPECT_EQ(period->midi[0].status, 0x90); // the note it ends is still there
        for (std::size_t i = 1; i < period->midiCount; ++i)
            EXPECT_LE(period->midi[i - 1].offset, period->midi[i].offset);
    }
}

TEST(PeriodEventsTest, APeriodFullOfNoteEndsDropsTheNewestAndCountsIt) {
    auto period = std::make_unique<PeriodEvents>();
    period->clear();
    for (std::size_t i = 0; i < PeriodEvents::kMaxMidi; ++i)
        period->addMidi(std::int32_t(i), 0x80, std::uint8_t(i & 0x7F), 0);
    period->addMidi(5000, 0x80, 1, 0);
    EXPECT_EQ(period->dropped, 1u);
    EXPECT_EQ(period->midi[PeriodEvents::kMaxMidi - 1].offset,
              std::int32_t(PeriodEvents::kMaxMidi - 1));
}

} // namespace
