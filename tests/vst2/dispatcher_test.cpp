// The dispatcher's replies: fixed answers, capabilities, texts cut to their limits,
// pin and parameter properties, program names, configuration and bad arguments.
#include "Vst2TestKit.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace fwtest;

namespace {

constexpr unsigned char kSentinel = 0x7F;

// A host text buffer prefilled with a byte no reply writes, so that every byte the
// dispatcher touched can be seen.
struct TextBuffer {
    // 256 bytes is more than the largest limit tested here (64 characters plus a terminator). A
    // write that runs past a limit therefore lands inside the buffer, where it shows as a changed
    // sentinel.
    char bytes[256];
    TextBuffer() { std::memset(bytes, kSentinel, sizeof(bytes)); }
    // Compares each byte as unsigned char against the sentinel. The check then gives the same
    // answer whether char is signed or not.
    bool untouched() const {
        for (char b : bytes)
            if (static_cast<unsigned char>(b) != kSentinel) return false;
        return true;
    }
};

// Exists only to group the tests under one name; all setup comes from Vst2Test.
class DispatcherTest : public Vst2Test {};

// ---- Null object and unanswered opcodes ----

TEST_F(DispatcherTest, RecordWithoutObjectAnswersZeroToEverything) {
    // The magic is right but every other field is zero, so the record carries no plug-in object.
    // The dispatcher has to detect this and answer 0.
    AEffect orphan;
    std::memset(&orphan, 0, sizeof(orphan));
    orphan.magic = kEffectMagic;
    // Sweeps opcodes -2 through 82 inclusive with index 0, value 1, a text pointer and opt 44100.
    // An opcode that reads any of these arguments therefore gets a plausible one.
    for (std::int32_t opcode = -2; opcode <= 82; ++opcode) {
        SCOPED_TRACE(opcode);
        TextBuffer buffer;
        // Holds a capability text that would earn a positive effCanDo answer, so a reply from a
        // real object would show. The memcmp below proves that neither call wrote into the buffer.
        std::strcpy(buffer.bytes, "receiveVstEvents");
        TextBuffer expected;
        std::strcpy(expected.bytes, "receiveVstEvents");
        // effClose on the orphan must not free it: it lives on the stack here.
        EXPECT_EQ(mpc::vstDispatcher(&orphan, opcode, 0, 1, buffer.bytes, 44100.0f), 0);
        // A null AEffect pointer must also give 0 for every opcode in the sweep.
        EXPECT_EQ(mpc::vstDispatcher(nullptr, opcode, 0, 1, buffer.bytes, 44100.0f), 0);
        EXPECT_EQ(std::memcmp(buffer.bytes, expected.bytes, sizeof(buffer.bytes)), 0);
    }
}

// One table row: a readable name for the trace, the opcode, the value argument and the exact
// return expected.
struct ReplyCase {
    const char* name;
    std::int32_t opcode;
    std::intptr_t value;
    std::intptr_t reply;
};

TEST_F(DispatcherTest, FixedRepliesOfAnInstrument) {
    const ReplyCase cases[] = {
        {"effGetVstVersion", effGetVstVersion, 0, 2400},
        {"effGetVendorVersion", effGetVendorVersion, 0, 1234},
        {"effGetPlugCategory", effGetPlugCategory, 0, kPlugCategSynth},
        {"effGetNumMidiInputChannels", effGetNumMidiInputChannels, 0, 16},
        {"effGetNumMidiOutputChannels", effGetNumMidiOutputChannels, 0, 0},
        {"effGetTailSize", effGetTailSize, 0, 4410},
        {"effGetProgram", effGetProgram, 0, 0},
        {"effSetProcessPrecision 32-bit", effSetProcessPrecision, kVstProcessPrecision32, 1},
        {"effSetProcessPrecision 64-bit", effSetProcessPrecision, kVstProcessPrecision64, 0},
        {"effProcessEvents without a list", effProcessEvents, 0, 1},
        {"effOpen", effOpen, 0, 0},
        {"effSetProgramName", effSetProgramName, 0, 0},
        {"effEditGetRect", effEditGetRect, 0, 0},
        {"effEditOpen", effEditOpen, 0, 0},
        {"effEditClose", effEditClose, 0, 0},
        {"effEditIdle", effEditIdle, 0, 0},
        {"editor 21", 21, 0, 0},
        {"effIdentify", effIdentify, 0, 0},
        {"effSetSpeakerArrangement", effSetSpeakerArrangement, 0, 0},
        {"effSetBypass", effSetBypass, 1, 0},
        {"effVendorSpecific", effVendorSpecific, 0, 0},
        {"effIdle", effIdle, 0, 0},
        {"effBeginSetProgram", effBeginSetProgram, 0, 0},
        {"effEndSetProgram", effEndSetProgram, 0, 0},
        {"effStartProcess", effStartProcess, 0, 0},
        {"effStopProcess", effStopProcess, 0, 0},
        {"opcode 80", 80, 0, 0},
        {"opcode 4096", 4096, 0, 0},
        {"opcode -1", -1, 0, 0},
        {"opcode INT_MIN", INT_MIN, 0, 0},
    };
    Instance<> instance;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index is always 0; only value varies. For example, effSetProcessPrecision answers 1
        // for 32-bit and 0 for 64-bit.
        EXPECT_EQ(instance.dispatch(c.opcode, 0, c.value), c.reply);
    }
    // calls() is the probe's trace of hook calls as letters, as in "PR" after mains on further
    // down. An empty trace means none of the opcodes in the table reached a hook.
    EXPECT_EQ(instance.plugin().calls(), ""); // none of these touched the plug-in's hooks
}

// The answers that depend on the plug-in's kind and MIDI flags.
struct KindCase {
    bool isSynth, receivesMidi, sendsMidi;
    // The expected replies for one kind. canReceive and canSend use the effCanDo convention: 1
    // can, -1 cannot, 0 unknown.
    std::intptr_t category, midiIn, midiOut, canReceive, canSend;
};

TEST_F(DispatcherTest, KindAndMidiFlagsDecideCategoryChannelsAndCapabilities) {
    // A synth receives MIDI even with receivesMidi false: row 1 still expects 16 inputs and
    // canReceive 1. An effect receives only when its flag is set. sendsMidi alone decides 16
    // output channels and canSend 1.
    const KindCase cases[] = {
        {true, false, false, kPlugCategSynth, 16, 0, 1, -1},
        {true, false, true, kPlugCategSynth, 16, 16, 1, 1},
        {false, false, false, kPlugCategEffect, 0, 0, -1, -1},
        {false, true, false, kPlugCategEffect, 16, 0, 1, -1},
        {false, true, true, kPlugCategEffect, 16, 16, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "synth " << c.isSynth << " receives " << c.receivesMidi
                                          << " sends " << c.sendsMidi);
        // A fresh instance for each row, so flags set for one row cannot leak into the next.
        Instance<> instance;
        auto& p = instance.plugin();
        p.isSynth = c.isSynth;
        p.receivesMidi = c.receivesMidi;
        p.sendsMidi = c.sendsMidi;
        EXPECT_EQ(instance.dispatch(effGetPlugCategory), c.category);
        EXPECT_EQ(instance.dispatch(effGetNumMidiInputChannels), c.midiIn);
        EXPECT_EQ(instance.dispatch(effGetNumMidiOutputChannels), c.midiOut);
        // Each pair of receive texts must give the same answer, and so must each pair of send
        // texts.
        for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent"}) {
            EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, const_cast<char*>(text)), c.canReceive)
                << text;
        }
        for (const char* text : {"sendVstEvents", "sendVstMidiEvent"}) {
            EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, const_cast<char*>(text)), c.canSend)
                << text;
        }
    }
}

// Three kinds of answer: 1 for supported texts, -1 for texts the dispatcher knows and declines,
// and 0 for everything else. The 0 cases include a changed case, a trailing space, a prefix and a
// longer text.
TEST_F(DispatcherTest, CapabilitiesNeedTheWholeExactText) {
    struct CanDoCase {
        const char* text;
        std::intptr_t reply;
    };
    const CanDoCase cases[] = {
        {"receiveVstTimeInfo", 1},
        {"bypass", -1},
        {"offline", -1},
        {"receiveVstEvents", 1},
        {"sendVstMidiEvent", -1},
        {"", 0},
        {"Bypass", 0},
        {"bypass ", 0},
        {"receiveVstEventsX", 0},
        {"receiveVst", 0},
        {"midiProgramNames", 0},
        {"sendVstTimeInfo", 0},
    };
    Instance<> instance;
    for (const auto& c : cases) {
        EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.reply)
            << '"' << c.text << '"';
    }
    // A null text answers 0.
    EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, nullptr), 0);
}

// ---- Texts ----

// 100 distinct characters, so that a cut at the wrong place shows.
const std::string kLongText = [] {
    // i % 90 keeps each character between '!' and 'z'. No byte is zero or a space, so a cut can
    // only come from the length limit.
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += static_cast<char>('!' + i % 90);
    return s;
}();

// Names longer than any host field. The product is all 100 characters, the vendor starts one
// character in, parameter 0 has a 40-character name and a 98-character unit, and preset 0 has a
// 30-character name. The second parameter and preset are short, so uncut copies are checked too.
class LongNamesProbe : public ProbePlugin {
  public:
    LongNamesProbe() {
        // Raw pointers into kLongText, a namespace-scope string that outlives every instance.
        productName = kLongText.c_str();
        vendorName = kLongText.c_str() + 1;
        auto d = descriptor(mpc::ParamKind::Continuous, kLongText.substr(0, 40), 0, 1);
        d.unit = kLongText.substr(2);
        pushParameter(d);
        auto shortOne = descriptor(mpc::ParamKind::Continuous, "Cutoff", 0, 1);
        shortOne.unit = "%";
        pushParameter(shortOne);
        addPreset(kLongText.substr(3, 30), {});
        addPreset("Init", {});
    }
};

// One row: the opcode and index to ask, the full source text, the most characters kept before the
// terminator, and the expected return.
struct CutCase {
    const char* name;
    std::int32_t opcode;
    std::int32_t index;
    std::string source;
    std::size_t limit;
    std::intptr_t reply;
};

TEST_F(DispatcherTest, TextsAreCutAtTheirLimitWithATerminator) {
    // Limits: 31 for parameter names and labels, 32 for the effect name, 64 for vendor and
    // product, 24 for program names. Example: the vendor text has 99 characters, so 64 are kept.
    // Parameter texts and effGetProgramName return 0; the other opcodes return 1.
    const CutCase cases[] = {
        {"parameter name, 40 characters", effGetParamName, 0, kLongText.substr(0, 40), 31, 0},
        {"parameter name, short", effGetParamName, 1, "Cutoff", 31, 0},
        {"parameter label", effGetParamLabel, 0, kLongText.substr(2), 31, 0},
        {"parameter label, short", effGetParamLabel, 1, "%", 31, 0},
        {"effect name", effGetEffectName, 0, kLongText, 32, 1},
        {"vendor", effGetVendorString, 0, kLongText.substr(1), 64, 1},
        {"product", effGetProductString, 0, kLongText, 64, 1},
        {"program name", effGetProgramName, 0, kLongText.substr(3, 30), 24, 0},
        {"program name by index", effGetProgramNameIndexed, 0, kLongText.substr(3, 30), 24, 1},
        {"short program name by index", effGetProgramNameIndexed, 1, "Init", 24, 1},
    };
    Instance<LongNamesProbe> instance;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer buffer;
        EXPECT_EQ(instance.dispatch(c.opcode, c.index, 0, buffer.bytes), c.reply);
        // The number of characters that should survive. "Cutoff" has 6, under 31, so 6 are kept;
        // kLongText has 100, over 32, so 32 are kept.
        const std::size_t length = std::min(c.source.size(), c.limit);
        // std::string reads up to the first zero byte. Equality therefore shows the first length
        // bytes match and that bytes[length] is the terminator.
        EXPECT_EQ(std::string(buffer.bytes), c.source.substr(0, length));
        // Exactly length characters and one zero byte were written, nothing after.
        EXPECT_EQ(static_cast<unsigned char>(buffer.bytes[length + 1]), kSentinel);
    }
}

TEST_F(DispatcherTest, ParameterRequestsWithABadIndexWriteNothing) {
    Instance<LongNamesProbe> instance;
    // LongNamesProbe has two parameters. The indexes tried are one below the start, exactly at the
    // end, past the end, and both int32 extremes.
    const std::int32_t count = instance.plugin().getParameterCount();
    for (std::int32_t opcode :
         {effGetParamLabel, effGetParamDisplay, effGetParamName, effCanBeAutomated,
          effString2Parameter, effGetParameterProperties}) {
        for (std::int32_t index : {-1, count, count + 5, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(::testing::Message() << "opcode " << opcode << " index " << index);
            TextBuffer buffer;
            // Each opcode must answer 0 and leave every sentinel byte in place.
            EXPECT_EQ(instance.dispatch(opcode, index, 0, buffer.bytes), 0);
            EXPECT_TRUE(buffer.untouched());
        }
    }
    // Index 0 is valid here, so only the null pointer must make these opcodes answer 0.
    for (std::int32_t opcode : {effGetParamLabel, effGetParamDisplay, effGetParamName,
                                effString2Parameter, effGetParameterProperties}) {
        EXPECT_EQ(instance.dispatch(opcode, 0, 0, nullptr), 0) << "opcode " << opcode;
    }
    // The probe counted no change, so effString2Parameter with a bad index or a null text never
    // reached a parameter.
    EXPECT_EQ(instance.plugin().changeCalls, 0);
}

TEST_F(DispatcherTest, CanBeAutomatedFollowsTheDescriptor) {
    Instance<> instance;
    auto& p = instance.plugin();
    // Parameter 0 keeps the descriptor's default and answers 1. Parameter 1 sets automatable to
    // false and answers 0.
    p.pushParameter(descriptor(mpc::ParamKind::Continuous, "Free", 0, 1));
    auto fixed = descriptor(mpc::ParamKind::Choice, "Fixed", 0, 1);
    fixed.automatable = false;
    p.pushParameter(fixed);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, 0), 1);
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, 1), 0);
}

// ---- Programs ----

class PresetProbe : public ProbePlugin {
  public:
    // Three named presets with empty value lists, so only names and indexes matter.
    PresetProbe() {
        addPreset("Alpha", {});
        addPreset("Beta", {});
        addPreset("Gamma", {});
    }
};

TEST_F(DispatcherTest, ProgramNamesOfAPluginWithPresets) {
    Instance<PresetProbe> instance;
    struct Case {
        std::int32_t current;
        const char* name;
    };
    // A program outside the list is refused and the current one stays.
    for (const Case& c :
         {Case{0, "Alpha"}, Case{2, "Gamma"}, Case{3, "Gamma"}, Case{-1, "Gamma"}}) {
        SCOPED_TRACE(c.current);
        instance.plugin().setProgram(c.current);
        TextBuffer buffer;
        EXPECT_EQ(instance.dispatch(effGetProgramName, 0, 0, buffer.bytes), 0);
        EXPECT_STREQ(buffer.bytes, c.name);
    }
    // A null buffer answers 0, the same reply as a filled one.
    EXPECT_EQ(instance.dispatch(effGetProgramName, 0, 0, nullptr), 0);

    struct IndexedCase {
        std::int32_t index;
        std::intptr_t reply;
        const char* name; // null: nothing written
    };
    const IndexedCase indexed[] = {
        {0, 1, "Alpha"}, {1, 1, "Beta"}, {2, 1, "Gamma"}, {3, 0, nullptr}, {-1, 0, nullptr}};
    for (const auto& c : indexed) {
        SCOPED_TRACE(c.index);
        TextBuffer buffer;
        EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, c.index, 0, buffer.bytes), c.reply);
        if (c.name) {
            EXPECT_STREQ(buffer.bytes, c.name);
        } else {
            EXPECT_TRUE(buffer.untouched());
        }
        // The index is judged without a buffer too.
        EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, c.index, 0, nullptr), c.reply);
    }
}

TEST_F(DispatcherTest, PluginWithoutPresetsShowsOneDefaultProgram) {
    Instance<> instance;
    // With no presets every current program, 5 included, shows the single program "Default".
    for (std::int32_t current : {0, 5}) {
        instance.plugin().setProgram(current);
        TextBuffer buffer;
        EXPECT_EQ(instance.dispatch(effGetProgramName, 0, 0, buffer.bytes), 0);
        EXPECT_STREQ(buffer.bytes, "Default");
    }
    TextBuffer buffer;
    EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, 0, 0, buffer.bytes), 1);
    EXPECT_STREQ(buffer.bytes, "Default");
    // Only index 0 exists, so 1 and -1 are refused the same way as out-of-range presets.
    for (std::int32_t index : {1, -1}) {
        TextBuffer refused;
        EXPECT_EQ(instance.dispatch(effGetProgramNameIndexed, index, 0, refused.bytes), 0);
        EXPECT_TRUE(refused.untouched());
    }
}

// ---- Pins and parameter properties ----

class ThreeOutTwoInProbe : public ProbePlugin {
  public:
    // Three outputs make one stereo pair (0 and 1) plus a leftover pin 2. Two inputs make exactly
    // one pair.
    ThreeOutTwoInProbe() {
        numInputs = 2;
        numOutputs = 3;
    }
};

// Fills the whole struct with the sentinel so that fields the dispatcher skips stay visible.
// memset requires T to be trivially copyable.
template <class T> T prefilled() {
    T value;
    std::memset(&value, kSentinel, sizeof(T));
    return value;
}

// True when every element of the array is zero; used on reserved and future fields.
template <class T> bool allZero(const T& bytes) {
    return std::all_of(std::begin(bytes), std::end(bytes), [](char b) { return b == 0; });
}

// Whole text field: the text, then zeros to the end of the field.
template <std::size_t N> std::string field(const char (&bytes)[N]) {
    // strnlen stops at N, so a field with no terminator still yields N characters. Any non-zero
    // byte after the text adds a marker so the comparison fails visibly: "Out 1" padded with zeros
    // gives "Out 1", but leftover sentinel bytes give "Out 1<garbage after text>".
    const std::string text(bytes, strnlen(bytes, N));
    for (std::size_t i = text.size(); i < N; ++i) {
        if (bytes[i] != 0) return text + "<garbage after text>";
    }
    return text;
}

TEST_F(DispatcherTest, PinsComeInStereoPairsWithALeftoverMonoPin) {
    struct PinCase {
        std::int32_t opcode, index;
        const char *label, *shortLabel;
        std::int32_t flags;
    };
    // Only the first pin of a pair carries the stereo flag; the second pin and the leftover output
    // 2 are active only. Labels count from 1 as "Out N" or "In N", and short labels drop the
    // space.
    const PinCase cases[] = {
        {effGetOutputProperties, 0, "Out 1", "Out1", kVstPinIsActive | kVstPinIsStereo},
        {effGetOutputProperties, 1, "Out 2", "Out2", kVstPinIsActive},
        {effGetOutputProperties, 2, "Out 3", "Out3", kVstPinIsActive},
        {effGetInputProperties, 0, "In 1", "In1", kVstPinIsActive | kVstPinIsStereo},
        {effGetInputProperties, 1, "In 2", "In2", kVstPinIsActive},
    };
    Instance<ThreeOutTwoInProbe> instance;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label);
        auto pin = prefilled<VstPinProperties>();
        // Success answers 1 and writes every field: labels padded with zeros, arrangementType 0,
        // and future all zero.
        EXPECT_EQ(instance.dispatch(c.opcode, c.index, 0, &pin), 1);
        EXPECT_EQ(field(pin.label), c.label);
        EXPECT_EQ(field(pin.shortLabel), c.shortLabel);
        EXPECT_EQ(pin.flags, c.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        EXPECT_TRUE(allZero(pin.future));
    }
}

TEST_F(DispatcherTest, PinRequestsOutsideTheChannelsAreRefused) {
    struct RefusedCase {
        std::int32_t opcode, index;
    };
    // An index equal to the channel count, a negative index and INT_MIN are all refused.
    const RefusedCase cases[] = {{effGetOutputProperties, 3},
                                 {effGetOutputProperties, -1},
                                 {effGetInputProperties, 2},
                                 {effGetInputProperties, INT_MIN}};
    Instance<ThreeOutTwoInProbe> instance;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.opcode << " " << c.index);
        auto pin = prefilled<VstPinProperties>();
        const auto before = pin;
        EXPECT_EQ(instance.dispatch(c.opcode, c.index, 0, &pin), 0);
        // After a refusal the whole struct, sentinel bytes included, is unchanged.
        EXPECT_EQ(std::memcmp(&pin, &before, sizeof(pin)), 0);
    }
    EXPECT_EQ(instance.dispatch(effGetOutputProperties, 0, 0, nullptr), 0);

    // The default instrument has no inputs, so even input 0 is refused.
    Instance<> instrument; // no inputs at all
    auto pin = prefilled<VstPinProperties>();
    EXPECT_EQ(instrument.dispatch(effGetInputProperties, 0, 0, &pin), 0);
}

TEST_F(DispatcherTest, ParameterPropertiesByKind) {
    struct PropertiesCase {
        mpc::ParamKind kind;
        const char* name;
        float minValue, maxValue;
        const char *label, *shortLabel;
        std::int32_t flags, minInteger, maxInteger, step;
    };
    // Integer and choice kinds carry both flags together.
    const std::int32_t intFlags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
    // Continuous sets no flags and leaves the integer range at 0. Integer cuts -2.7 and 5.9 toward
    // zero, giving -2 and 5, with step 1. Choice gives 0 to 3 with step 1. Toggle sets only the
    // switch flag. Short labels keep at most 7 characters, so "Resonance" becomes "Resonan".
    const PropertiesCase cases[] = {
        {mpc::ParamKind::Continuous, "Resonance", 0, 100, "Resonance", "Resonan", 0, 0, 0, 0},
        {mpc::ParamKind::Integer, "Steps", -2.7f, 5.9f, "Steps", "Steps", intFlags, -2, 5, 1},
        {mpc::ParamKind::Choice, "Drive Type", 0, 3, "Drive Type", "Drive T", intFlags, 0, 3, 1},
        {mpc::ParamKind::Toggle, "Glide", 0, 1, "Glide", "Glide", kVstParameterIsSwitch, 0, 0, 0},
    };
    Instance<> instance;
    // Parameters are pushed in table order, so loop index i asks for cases[i].
    for (const auto& c : cases)
        instance.plugin().pushParameter(descriptor(c.kind, c.name, c.minValue, c.maxValue));
    for (std::int32_t i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto props = prefilled<VstParameterProperties>();
        EXPECT_EQ(instance.dispatch(effGetParameterProperties, i, 0, &props), 1);
        EXPECT_EQ(field(props.label), c.label);
        EXPECT_EQ(field(props.shortLabel), c.shortLabel);
        EXPECT_EQ(props.flags, c.flags);
        EXPECT_EQ(props.minInteger, c.minInteger);
        EXPECT_EQ(props.maxInteger, c.maxInteger);
        EXPECT_EQ(props.stepInteger, c.step);
        // The large integer step equals the small one: 1 for integer kinds and 0 otherwise. Every
        // float step and category field stays zero.
        EXPECT_EQ(props.largeStepInteger, c.step);
        EXPECT_EQ(props.stepFloat, 0.0f);
        EXPECT_EQ(props.smallStepFloat, 0.0f);
        EXPECT_EQ(props.largeStepFloat, 0.0f);
        EXPECT_EQ(props.displayIndex, 0);
        EXPECT_EQ(props.category, 0);
        EXPECT_EQ(props.numParametersInCategory, 0);
        EXPECT_EQ(props.reserved, 0);
        EXPECT_TRUE(allZero(props.categoryLabel));
        EXPECT_TRUE(allZero(props.future));
    }
}

// ---- Configuration ----

TEST_F(DispatcherTest, ConfigurationIsStoredAndPreparedLater) {
    Instance<> instance;
    auto& p = instance.plugin();
    // Defaults before any host call: 44100 Hz, blocks of 128, not prepared, no reset requested, no
    // queued events.
    EXPECT_EQ(p.getSampleRate(), 44100.0);
    EXPECT_EQ(p.getBlockSize(), 128);
    EXPECT_FALSE(p.isPrepared());
    EXPECT_FALSE(p.resetRequested.load());
    EXPECT_EQ(p.numInEvents, 0);

    EXPECT_EQ(instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(instance.dispatch(effSetBlockSize, 0, 256), 0);
    // Setting the rate and block size only stores them; no hook runs.
    EXPECT_EQ(p.calls(), ""); // nothing is called until mains on or a block
    EXPECT_EQ(p.getSampleRate(), 48000.0);
    EXPECT_EQ(p.getBlockSize(), 256);

    EXPECT_EQ(instance.dispatch(effMainsChanged, 0, 1), 0);
    // Mains on prepares with the stored 48000 Hz and 256 frames, then resets.
    EXPECT_EQ(p.calls(), "PR");
    EXPECT_EQ(p.preparedRate, 48000.0);
    EXPECT_EQ(p.preparedBlockSize, 256);

    // The same rate again still asks for a new prepare.
    instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_FALSE(p.isPrepared());
    AudioBuffers out(2, 64, 0.0f);
    // A 64-frame block with no inputs. The pending prepare runs before the block, so the trace
    // grows by P and then B, with no reset.
    instance.process(nullptr, out.channels(), out.frames());
    EXPECT_EQ(p.calls(), "PRPB");
}

// Only 1000 to 1e7 Hz is accepted. 999.9 and 1.0001e7 are dropped, while 1000 and 1e7 are taken. A
// dropped rate keeps 44100 and leaves the plug-in prepared.
TEST_F(DispatcherTest, SampleRatesNoHostRunsAtAreIgnored) {
    Instance<> instance;
    auto& p = instance.plugin();
    // Mains on first, so isPrepared starts true and a dropped rate visibly leaves it true.
    instance.dispatch(effMainsChanged, 0, 1);
    // A rate of 1e30 used to reach the plug-in, whose hold times in samples (rate times
    // seconds, as int32) then overflowed.
    for (float rate :
         {0.0f, -0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::denorm_min(), 1.0f, 999.9f, 1.0001e7f, 1e30f,
          std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate), 0);
        EXPECT_EQ(p.getSampleRate(), 44100.0);
        EXPECT_TRUE(p.isPrepared());
    }
    // The ends of the range are rates like any other.
    for (float rate : {1000.0f, 1.0e7f}) {
        SCOPED_TRACE(rate);
        instance.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        // An accepted rate is stored as the given float widened to double, and it clears prepared.
        EXPECT_EQ(p.getSampleRate(), static_cast<double>(rate));
        EXPECT_FALSE(p.isPrepared());
    }
}

TEST_F(DispatcherTest, MainsOnPreparesOnceResetsEveryTimeAndDropsQueuedEvents) {
    Instance<> instance;
    auto& p = instance.plugin();
    // A block size of 0 is stored unchecked and passed on as is at prepare.
    instance.dispatch(effSetBlockSize, 0, 0);
    instance.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(p.preparedBlockSize, 0); // the stored block size as it is
    // A second mains on does not prepare again (one prepare call) but does reset again (two reset
    // calls).
    instance.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(p.prepareCalls, 1);
    EXPECT_EQ(p.resetCalls, 2);

    EventList events;
    // A note on at frame 0 and a note off at frame 10; effProcessEvents queues both and answers 1.
    events.midi(0, 0x90, 60, 100).midi(10, 0x80, 60, 0);
    EXPECT_EQ(instance.dispatch(effProcessEvents, 0, 0, events.get()), 1);
    EXPECT_EQ(p.numInEvents, 2);
    // Mains off calls no hook and keeps the queue, so both events are still there.
    instance.dispatch(effMainsChanged, 0, 0); // off: nothing at all
    EXPECT_EQ(p.numInEvents, 2);
    EXPECT_EQ(p.calls(), "PRR");
    // Mains on again adds only a reset, no prepare, and empties the queue.
    instance.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(p.numInEvents, 0);
    EXPECT_EQ(p.calls(), "PRRR");
}

// ---- State chunk ----

TEST_F(DispatcherTest, ChunkRequestsHandOutThePluginsBuffer) {
    Instance<> instance;
    auto& p = instance.plugin();
    const void* data = nullptr;
    // Writes the address of the chunk bytes into *ptr and returns their count.
    const std::intptr_t size = instance.dispatch(effGetChunk, 0, 0, &data);
    // Taken after the dispatch. data must equal its data() address, so the host receives the
    // plug-in's own buffer.
    const std::vector<std::uint8_t>& buffer = p.getStateChunk(); // rewritten in place
    EXPECT_GT(size, 0);
    EXPECT_EQ(static_cast<std::size_t>(size), buffer.size());
    EXPECT_EQ(data, buffer.data());
    // The bank/program index makes no difference.
    const void* programData = nullptr;
    // Index 1 gives the same size and the same address as index 0.
    EXPECT_EQ(instance.dispatch(effGetChunk, 1, 0, &programData), size);
    EXPECT_EQ(programData, buffer.data());
    // A null destination answers 0.
    EXPECT_EQ(instance.dispatch(effGetChunk, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, ChunkWithoutDataOrWithANegativeSizeIsRefused) {
    Instance<> instance;
    // A 16-byte block with readable leading bytes. Every call below is refused by a null pointer
    // or a negative size, so it is never read.
    const unsigned char bytes[16] = {'M', 'P', 'C', 'P', 2};
    EXPECT_EQ(instance.dispatch(effSetChunk, 0, 16, nullptr), 0);
    EXPECT_EQ(instance.dispatch(effSetChunk, 0, -1, const_cast<unsigned char*>(bytes)), 0);
    EXPECT_EQ(instance.dispatch(effSetChunk, 0, std::numeric_limits<std::intptr_t>::min(),
                                const_cast<unsigned char*>(bytes)),
              0);
    // No refused chunk requested a reset.
    EXPECT_FALSE(instance.plugin().resetRequested.load());
}

// ---- Exceptions ----

TEST_F(DispatcherTest, ExceptionsFromThePluginBecomeAZeroReply) {
    Instance<> instance;
    auto& p = instance.plugin();
    // Fault picks the hook in which the probe fails.
    p.fault = Fault::InPrepare;
    EXPECT_EQ(instance.dispatch(effMainsChanged, 0, 1), 0);
    // A failed prepare leaves the plug-in unprepared, so the next mains on tries to prepare again.
    EXPECT_FALSE(p.isPrepared()); // the next chance prepares again
    p.fault = Fault::InReset;
    EXPECT_EQ(instance.dispatch(effMainsChanged, 0, 1), 0);
    // "PPR" means the first prepare failed, the second succeeded, and then reset failed. Both
    // failures still gave a 0 reply.
    EXPECT_EQ(p.calls(), "PPR");
}

} // namespace
