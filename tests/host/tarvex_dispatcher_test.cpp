// What the built plug-in answers to a host's identity and capability requests.
#include "TarvexHost.h"

#include <cstring>
#include <gtest/gtest.h>

using vsthost::VstPlugin;

namespace {
using TarvexDispatcher = tarvextest::OpenedTarvex;
} // namespace

// Each identity request is sent first through the raw dispatcher with index 0, then again through
// the typed helper, so a helper that decodes the reply differently from the raw answer shows up as
// a mismatch.
TEST_F(TarvexDispatcher, NumericIdentityAnswers) {
    struct Case {
        const char* what;
        std::int32_t opcode;
        // Passed as the dispatcher's value argument; only the precision requests use it, to carry
        // the precision being offered.
        std::intptr_t value;
        std::intptr_t expected;
    };
    // The 32-bit precision is accepted with 1 and the 64-bit one declined with 0; the program
    // request must answer 0 right after opening.
    const Case cases[] = {
        {"vst version", effGetVstVersion, 0, 2400},
        {"vendor version", effGetVendorVersion, 0, 2120},
        {"category", effGetPlugCategory, 0, kPlugCategSynth},
        {"midi inputs", effGetNumMidiInputChannels, 0, 16},
        {"midi outputs", effGetNumMidiOutputChannels, 0, 0},
        {"tail", effGetTailSize, 0, 0},
        {"32-bit precision", effSetProcessPrecision, kVstProcessPrecision32, 1},
        {"64-bit precision", effSetProcessPrecision, kVstProcessPrecision64, 0},
        {"program", effGetProgram, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plugin->dispatch(c.opcode, 0, c.value), c.expected);
    }
    // The typed helpers ask the same questions.
    EXPECT_EQ(plugin->vstVersion(), 2400);
    EXPECT_EQ(plugin->vendorVersion(), 2120);
    EXPECT_EQ(plugin->category(), kPlugCategSynth);
    EXPECT_EQ(plugin->midiInputChannels(), 16);
    EXPECT_EQ(plugin->midiOutputChannels(), 0);
    EXPECT_EQ(plugin->tailSize(), 0);
}

// canDo follows the VST convention of 1 for yes, -1 for no and 0 for unknown. The last four texts
// show that matching is exact: a trailing space, a different capital letter or a prefix of a known
// word all fall to unknown, not to the nearest answer.
TEST_F(TarvexDispatcher, Capabilities) {
    struct Case {
        const char* text;
        std::intptr_t expected;
    };
    const Case cases[] = {
        {"receiveVstEvents", 1},  {"receiveVstMidiEvent", 1}, {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1}, {"receiveVstTimeInfo", 1},  {"bypass", -1},
        {"offline", -1},          {"midiProgramNames", 0},    {"", 0},
        {"receiveVstEvents ", 0}, {"ReceiveVstEvents", 0},    {"bypas", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plugin->canDo(c.text), c.expected);
    }
    // A null text is also answered as unknown.
    EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, nullptr), 0);
}

// The 80-byte buffer is prefilled with '#', so the memchr check proves a terminator landed inside
// it; the null-pointer call shows these three requests still report success with nowhere to write.
TEST_F(TarvexDispatcher, NamesAndTheirNullPointerReplies) {
    EXPECT_EQ(plugin->effectName(), "Tarvex");
    EXPECT_EQ(plugin->vendorString(), "Velmora");
    EXPECT_EQ(plugin->productString(), "Tarvex");
    for (std::int32_t opcode : {effGetEffectName, effGetVendorString, effGetProductString}) {
        SCOPED_TRACE(opcode);
        char text[80];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(plugin->dispatch(opcode, 0, 0, text), 1);
        EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr);
        EXPECT_EQ(plugin->dispatch(opcode, 0, 0, nullptr), 1);
    }
}

TEST_F(TarvexDispatcher, OutputPinsAndRefusedInputs) {
    struct Case {
        std::int32_t index;
        const char* label;
        const char* shortLabel;
        std::int32_t flags;
    };
    // Only the first output carries the stereo flag, which VST puts on the first pin of a stereo
    // pair; the second pin is only active.
    const Case outputs[] = {{0, "Out 1", "Out1", kVstPinIsActive | kVstPinIsStereo},
                            {1, "Out 2", "Out2", kVstPinIsActive}};
    for (const Case& c : outputs) {
        SCOPED_TRACE(c.index);
        VstPinProperties pin;
        std::memset(&pin, 0x5A, sizeof pin); // the plug-in must clear what it does not set
        ASSERT_EQ(plugin->dispatch(effGetOutputProperties, c.index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.flags, c.flags);
        // Fields the plug-in has no use for must come back zero, not with the 0x5A fill.
        EXPECT_EQ(pin.arrangementType, 0);
        const char zeros[sizeof pin.future] = {};
        EXPECT_EQ(std::memcmp(pin.future, zeros, sizeof zeros), 0);
    }
    // Indices past the two outputs, negative ones included, give no properties.
    for (std::int32_t index : {2, -1, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(plugin->outputProperties(index).has_value());
    }
    // The plug-in has no inputs, so every input index is refused, including indices that would be
    // valid for outputs, and the label keeps its fill.
    for (std::int32_t index : {0, 1, -1}) {
        SCOPED_TRACE(index);
        VstPinProperties pin;
        std::memset(&pin, 0x5A, sizeof pin);
        EXPECT_EQ(plugin->dispatch(effGetInputProperties, index, 0, &pin), 0);
        EXPECT_EQ(static_cast<unsigned char>(pin.label[0]), 0x5A); // nothing written
    }
    // A valid output index with a null struct pointer still gets 0.
    EXPECT_EQ(plugin->dispatch(effGetOutputProperties, 0, 0, nullptr), 0);
}

TEST_F(TarvexDispatcher, OpcodesWithoutAnAnswerReplyZeroAndTouchNothing) {
    // Editor requests (there is no editor), requests this plug-in does not serve, and
    // opcodes outside the interface.
    const std::int32_t opcodes[] = {effOpen, effSetProgramName,
                                    13,      14,
                                    15,      16,
                                    17,      18,
                                    19,      20,
                                    21,      effIdentify,
                                    30,      31,
                                    32,      36,
                                    41,      42,
                                    44,      50,
                                    53,      54,
                                    55,      57,
                                    59,      60,
                                    66,      67,
                                    68,      71,
                                    72,      76,
                                    80,      81,
                                    1000,    -1,
                                    -100};
    // Each opcode gets a nonzero index, value and float, plus a buffer of 0xA5 bytes, so a handler
    // that used any of them to write would change a byte and fail the inner loop.
    for (std::int32_t opcode : opcodes) {
        SCOPED_TRACE(opcode);
        unsigned char buffer[256];
        std::memset(buffer, 0xA5, sizeof buffer);
        EXPECT_EQ(plugin->dispatch(opcode, 1, 1, buffer, 1.0f), 0);
        for (unsigned char b : buffer)
            ASSERT_EQ(b, 0xA5);
    }
    // Afterwards the plug-in still answers as before.
    EXPECT_EQ(plugin->effectName(), "Tarvex");
    // 0.8 is Volume's construction value, so the unanswered opcodes, effOpen among them, left the
    // parameters as they were.
    EXPECT_EQ(plugin->parameter(0), 0.8f);
}
