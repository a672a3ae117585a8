// Sound slots: files beside the state that round-trip every value, damaged files refused
// whole with their name and line, and the player's MIDI path: a program change beyond the
// factory programs recalls a slot without allocating, and with the store controller held
// asks for a store instead.
#include "support/AllocCounter.h"
#include "tools/common/VstInstrument.h"
#include "tools/jack/Player.h"
#include "tools/jack/SoundSlots.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;

namespace {

using namespace jackhost;

// Fixture giving each test a fresh temporary folder and a loaded plug-in; slot files are found by
// the state path plus ".slotN", as the first test checks on disk.
class SoundSlotsTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the name must be a writable array; the
        // ASSERT stops SetUp if no folder could be made.
        char folder[] = "/tmp/tarvex-slots-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        instrument_ = std::make_unique<tools::VstInstrument>(TARVEX_PLUGIN_PATH, 4096);
        // plugin_ points into the instrument, so instrument_ must outlive every use of plugin_.
        plugin_ = &instrument_->plugin();
        // parameters_ fixes how many values a slot holds and in what order; every value vector in
        // these tests is sized to it.
        parameters_ = slotParameters(*instrument_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string state() const { return (dir_ / "box.state").string(); }
    // Each call builds a new SoundSlots on the same state path, so a second one knows only what
    // the first left on disk, which is what makes the round trip a real test.
    SoundSlots slots() const { return SoundSlots(state(), parameters_, plugin_->numPrograms()); }
    // Values rise with the index and stay below offset: with 10 parameters, i = 0 gives 1/12 *
    // offset + 1e-7. The small 1e-7 keeps them off short decimals, so a file that rounded them
    // would fail the exact compares.
    std::vector<float> someValues(float offset) const {
        std::vector<float> values;
        for (std::size_t i = 0; i < parameters_.size(); ++i)
            values.push_back(float(i + 1) / float(parameters_.size() + 2) * offset + 1e-7f);
        return values;
    }
    std::string text(const std::vector<float>& values) const {
        std::string out = "tarvex-jack sound slot\n";
        // Header line, then one name=value line per parameter; std::to_string prints six decimals,
        // so this text is only used where values need not read back bit for bit.
        for (std::size_t i = 0; i < parameters_.size(); ++i)
            out += parameters_[i].name + "=" + std::to_string(values[i]) + "\n";
        return out;
    }

    fs::path dir_;
    std::unique_ptr<tools::VstInstrument> instrument_;
    vsthost::VstPlugin* plugin_ = nullptr;
    std::vector<SlotParameter> parameters_;
};

TEST_F(SoundSlotsTest, AStoredSlotReadsBackBitForBitBesideTheState) {
    // Slot N answers program numPrograms() + N - 1, so the 128 MIDI programs leave 128 -
    // numPrograms() slots: with 32 factory programs, last is 96 and program 127 is slot 96.
    const int last = 128 - plugin_->numPrograms();
    const std::vector<float> first = someValues(1.0f), second = someValues(0.5f);
    {
        SoundSlots writer = slots();
        writer.store(1, first);
        writer.store(last, second);
        EXPECT_TRUE(writer.filled(1));
        // 0 and last + 1 lie outside 1..last, so both stores must throw.
        EXPECT_THROW(writer.store(last + 1, first), std::exception);
        EXPECT_THROW(writer.store(0, first), std::exception);
    }
    EXPECT_TRUE(fs::exists(state() + ".slot1"));
    EXPECT_TRUE(fs::exists(state() + ".slot" + std::to_string(last)));

    SoundSlots reader = slots();
    // loadAll returns one message per refused file, so an empty result means both files were
    // accepted.
    EXPECT_TRUE(reader.loadAll().empty());
    EXPECT_EQ(reader.slotForProgram(plugin_->numPrograms()), 1);
    // A factory program maps to 0, not to a slot.
    EXPECT_EQ(reader.slotForProgram(plugin_->numPrograms() - 1), 0);
    EXPECT_EQ(reader.slotForProgram(127), last);
    for (int slot = 1; slot <= last; ++slot)
        EXPECT_EQ(reader.filled(slot), slot == 1 || slot == last) << slot;
    // EXPECT_EQ on floats compares exactly, so any loss in the text form fails here.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        EXPECT_EQ(reader.value(1, i), first[i]);
        EXPECT_EQ(reader.value(last, i), second[i]);
    }
}

TEST_F(SoundSlotsTest, ADamagedSlotIsRefusedWholeWithItsFileAndLine) {
    const std::string good = text(someValues(1.0f));
    const std::string firstName = parameters_[0].name;
    struct Case {
        const char* what;
        std::string bytes;
        std::string line; // ":N:" expected in the message
    };
    const std::vector<Case> cases{
        {"cut short", good.substr(0, good.size() / 2), ""},
        {"empty", "", ":0:"},
        {"not a slot", "hello\n" + good.substr(good.find('\n') + 1), ":1:"},
        {"value out of range", "tarvex-jack sound slot\n" + firstName + "=1.5\n", ":2:"},
        {"unknown parameter", good + "Nosuch=0.5\n", ""},
        {"given twice", good + firstName + "=0.5\n", ""},
        {"not a number", "tarvex-jack sound slot\n" + firstName + "=loud\n", ":2:"},
        {"no equals sign", "tarvex-jack sound slot\n" + firstName + "\n", ":2:"},
    };
    for (const Case& c : cases) {
        // The temporary ofstream closes at the end of the statement, so the bytes are on disk
        // before slots() reads them.
        std::ofstream(state() + ".slot2", std::ios::binary) << c.bytes;
        SoundSlots loaded = slots();
        loaded.store(1, someValues(0.25f)); // a good slot beside it still loads
        const std::vector<std::string> refused = loaded.loadAll();
        ASSERT_EQ(refused.size(), 1u) << c.what;
        // The message carries the damaged file's path followed by a colon, the "path:line:" form
        // the line checks rely on.
        EXPECT_NE(refused[0].find(state() + ".slot2:"), std::string::npos) << refused[0];
        if (!c.line.empty()) {
            EXPECT_NE(refused[0].find(c.line), std::string::npos) << refused[0];
        }
        // Refused whole: no value from the damaged file is kept, even those on lines before the
        // fault.
        EXPECT_FALSE(loaded.filled(2)) << c.what;
        EXPECT_TRUE(loaded.filled(1)) << c.what;
    }
}

class SlotPlayerTest : public SoundSlotsTest {
  protected:
    void SetUp() override {
        SoundSlotsTest::SetUp();
        // slots_ is built after the base SetUp has filled parameters_; the player keeps a pointer
        // to it, so it must stay in place while player_ exists.
        slots_.emplace(slots());
        PlayerSettings settings;
        settings.controllers.param[74] = 1; // cutoff
        settings.switchChannel = 15;
        settings.slots = &*slots_;
        settings.storeController = 85;
        player_.emplace(*instrument_, settings, nullptr);
        player_->start(48000.0, 64);
    }
    // Each send is one process call of 64 frames at 48 kHz holding a single event, so whatever it
    // triggers has happened when send returns.
    void send(std::vector<std::uint8_t> bytes) {
        const RawMidi raw{10, bytes.data(), bytes.size()};
        player_->process(&raw, 1, 64, 48000.0, left_.data(), right_.data());
    }
    std::vector<float> parameters() { return currentValues(*slots_, *instrument_); }

    std::optional<SoundSlots> slots_;
    std::optional<Player> player_;
    std::vector<float> left_ = std::vector<float>(64), right_ = std::vector<float>(64);
};

TEST_F(SlotPlayerTest, AProgramChangeBeyondTheFactoryOnesRecallsASlotWithoutAllocating) {
    const std::int32_t first = plugin_->numPrograms();
    // 0xB0 is a control change on MIDI channel 1; controller 74 is mapped to parameter 1, so this
    // gives a sound to store.
    send({0xB0, 74, 20});
    const std::vector<float> stored = parameters();
    slots_->store(2, stored);
    // Moving the controller again makes the current values differ from the stored ones, so a
    // recall can be seen.
    send({0xB0, 74, 110});
    ASSERT_NE(parameters(), stored);

    // An empty slot changes nothing and is no sound change.
    const std::uint64_t changes = player_->soundChanges();
    const std::vector<float> before = parameters();
    // 0xC3 is a program change on channel 4; program `first` maps to slot 1, which is empty here.
    send({0xC3, std::uint8_t(first)});
    EXPECT_EQ(parameters(), before);
    EXPECT_EQ(player_->soundChanges(), changes);

    // first + 1 maps to slot 2, the slot stored above.
    const std::uint8_t recall[] = {0xC3, std::uint8_t(first + 1)};
    const RawMidi raw{10, recall, sizeof recall};
    // Counting covers only this process call, so the recall itself must not allocate.
    testsupport::AllocationScope counting;
    player_->process(&raw, 1, 64, 48000.0, left_.data(), right_.data());
    EXPECT_EQ(counting.stop(), 0);
    EXPECT_EQ(parameters(), stored);
    EXPECT_EQ(player_->soundChanges(), changes + 1);

    // And from any other thread (a panel): at the next period.
    send({0xB0, 74, 110});
    // recallSlot does not change the values at once; they change in the next process call, which
    // the 0xFE (active sensing) byte only serves to run.
    player_->recallSlot(2);
    EXPECT_NE(parameters(), stored);
    send({0xFE});
    EXPECT_EQ(parameters(), stored);
}

TEST_F(SlotPlayerTest, TheStoreControllerTurnsAProgramChangeIntoAStoreRequest) {
    const std::int32_t first = plugin_->numPrograms();
    // Controller 85 at 127 holds the store controller, so program first + 4, which maps to slot 5,
    // becomes a store request for slot 5.
    send({0xB0, 85, 127});
    send({0xC0, std::uint8_t(first + 4)});
    EXPECT_EQ(player_->takeStoreRequest(), 5);
    EXPECT_EQ(player_->takeStoreRequest(), 0); // taken once
    // A factory program while held is still a program change, not a store.
    send({0xC0, 1});
    EXPECT_EQ(player_->takeStoreRequest(), 0);
    // Program 1 is a factory program, so the plug-in switches to it even while the store
    // controller is held.
    EXPECT_EQ(plugin_->program(), 1);
    // Released: program changes recall again.
    send({0xB0, 85, 0});
    // Slot 5 gets the current values and the controller then moves; the last check holds only if
    // the program change recalls slot 5 over that move instead of asking for a store.
    slots_->store(5, parameters());
    send({0xB0, 74, 127});
    send({0xC0, std::uint8_t(first + 4)});
    EXPECT_EQ(player_->takeStoreRequest(), 0);
    EXPECT_NE(plugin_->parameter(1), 1.0f);
}

} // namespace
