// Parameter access, display texts, typed values, programs and state through the effect
// record: the host side of the registry, and the hand-over of reset requests to the
// next block.
#include "Vst2TestKit.h"
#include "support/NonFinite.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace fwtest;

namespace {

using testsupport::kInf;
using testsupport::kNaN;

// Two parameters with plain ranges 0..100 and 0..1 and two presets.
class RegistryProbe : public ProbePlugin {
  public:
    // Level is plain 0..100 with default 50. Mode is a three-label choice, so its normalized steps
    // are 0, 0.5 and 1.
    RegistryProbe() {
        auto level = descriptor(mpc::ParamKind::Continuous, "Level", 0, 100);
        level.defaultValue = 50;
        addParameter(level);
        addParameter(makeChoiceParameter("mode", "Mode", {"Soft", "Hard", "Wild"}, 0));
        // Preset values are plain: Quiet is Level 10 and Soft, Loud is Level 90 and Wild (choice
        // index 2).
        addPreset("Quiet", {10, 0});
        addPreset("Loud", {90, 2});
        displayIndex = 0;
    }
};

class ParameterEntryTest : public Vst2Test {};

TEST_F(ParameterEntryTest, HostWritesAreClampedStoredAndNotified) {
    struct Case {
        // written is the normalized value sent, read is what getParameter returns after clamping,
        // and plain is the value handed to the change hook.
        float written, read, plain;
    };
    // 0.25 maps to 25 on 0..100. 1.5 clamps to 1, giving 100. Infinities clamp like any other
    // out-of-range value.
    const Case cases[] = {
        {0.25f, 0.25f, 25.0f}, {1.5f, 1.0f, 100.0f}, {-1.0f, 0.0f, 0.0f},
        {kInf, 1.0f, 100.0f},  {-kInf, 0.0f, 0.0f},  {1.0f, 1.0f, 100.0f},
    };
    Instance<RegistryProbe> instance;
    auto& p = instance.plugin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Every write, clamped or not, notifies exactly once with parameter 0's plain value.
        const int before = p.changeCalls;
        instance.setParameter(0, c.written);
        EXPECT_EQ(instance.getParameter(0), c.read);
        EXPECT_EQ(p.changeCalls, before + 1);
        EXPECT_EQ(p.changedIndex, 0);
        EXPECT_FLOAT_EQ(p.changedPlain, c.plain);
    }
    EXPECT_FALSE(p.resetRequested.load()); // host writes never ask for a reset
}

TEST_F(ParameterEntryTest, NotANumberAndBadIndicesNeverReachACell) {
    Instance<RegistryProbe> instance;
    auto& p = instance.plugin();
    instance.setParameter(0, 0.75f);
    const int before = p.changeCalls;
    // NaN is dropped outright: the value stays 0.75 and no notification follows.
    instance.setParameter(0, kNaN);
    EXPECT_EQ(instance.getParameter(0), 0.75f);
    // -1, one past the last index, and a far index: writes are ignored and reads answer 0.
    for (std::int32_t index : {-1, 2, 1000}) {
        instance.setParameter(index, 0.5f);
        EXPECT_EQ(instance.getParameter(index), 0.0f) << index;
    }
    EXPECT_EQ(p.changeCalls, before);
}

TEST_F(ParameterEntryTest, DisplayTextComesFromThePluginOrTheDefaultFormat) {
    Instance<RegistryProbe> instance;
    instance.setParameter(0, 0.42f);
    // 1.0 on the three-label choice selects index 2, "Wild".
    instance.setParameter(1, 1.0f);
    char text[64];
    // Filled with 0x7F so an unwritten or unterminated result would show up.
    std::memset(text, 0x7F, sizeof(text));
    // The display entry answers 0 even though it writes text.
    EXPECT_EQ(instance.dispatch(effGetParamDisplay, 0, 0, text), 0);
    EXPECT_STREQ(text, "shown 42"); // the plug-in's own text
    EXPECT_EQ(instance.dispatch(effGetParamDisplay, 1, 0, text), 0);
    EXPECT_STREQ(text, "Wild"); // the plug-in declined: the choice label
}

TEST_F(ParameterEntryTest, TypedValuesAreParsedAndStored) {
    Instance<RegistryProbe> instance;
    auto& p = instance.plugin();
    // "75" is read as a plain value on 0..100, stored as 0.75 normalized. A successful parse
    // answers 1.
    EXPECT_EQ(instance.dispatch(effString2Parameter, 0, 0, const_cast<char*>("75")), 1);
    EXPECT_FLOAT_EQ(instance.getParameter(0), 0.75f);
    EXPECT_EQ(instance.dispatch(effString2Parameter, 1, 0, const_cast<char*>("Hard")), 1);
    // "Hard" is label 1 of 3, so the stored value is 1/2 = 0.5.
    EXPECT_FLOAT_EQ(instance.getParameter(1), 0.5f);
    const int before = p.changeCalls;
    EXPECT_EQ(instance.dispatch(effString2Parameter, 0, 0, const_cast<char*>("abc")), 0);
    // Label matching is case-sensitive: "hard" is refused like "abc", and neither write notifies.
    EXPECT_EQ(instance.dispatch(effString2Parameter, 1, 0, const_cast<char*>("hard")), 0);
    EXPECT_FLOAT_EQ(instance.getParameter(0), 0.75f);
    EXPECT_EQ(p.changeCalls, before);
}

TEST_F(ParameterEntryTest, ExceptionsFromParameterHooksStayInside) {
    Instance<RegistryProbe> instance;
    auto& p = instance.plugin();
    // The probe throws from its display hook. The entry answers 0 and leaves the buffer untouched,
    // so the first byte is still 0x7F.
    p.fault = Fault::InDisplay;
    char text[64];
    std::memset(text, 0x7F, sizeof(text));
    EXPECT_EQ(instance.dispatch(effGetParamDisplay, 0, 0, text), 0);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0x7F);

    // The change hook throws. The write still counts once. The typed entry and the program change
    // both answer 0 yet reach the hook twice more between them, taking changeCalls from 1 to 3.
    p.fault = Fault::InParameterChanged;
    EXPECT_NO_THROW(instance.setParameter(0, 0.3f));
    EXPECT_EQ(p.changeCalls, 1);
    EXPECT_EQ(instance.dispatch(effString2Parameter, 0, 0, const_cast<char*>("10")), 0);
    EXPECT_EQ(instance.dispatch(effSetProgram, 0, 1), 0);
    EXPECT_EQ(p.changeCalls, 3);
}

TEST_F(ParameterEntryTest, ProgramsAreCountedNamedAndSelected) {
    Instance<RegistryProbe> instance;
    // The count equals the two presets, where a plug-in without presets reports 1.
    EXPECT_EQ(instance.effect()->numPrograms, 2);
    EXPECT_EQ(instance.dispatch(effSetProgram, 0, 1), 0);
    EXPECT_EQ(instance.dispatch(effGetProgram), 1);
    char name[32] = {};
    instance.dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Loud");
    // Selecting Loud applies Level 90, which reads back as 0.9.
    EXPECT_FLOAT_EQ(instance.getParameter(0), 0.9f);
    EXPECT_EQ(instance.dispatch(effSetProgram, 0, 2), 0); // no such program
    EXPECT_EQ(instance.dispatch(effGetProgram), 1);
}

// A program change and a state load before the same block: one reset, at its start.
TEST_F(ParameterEntryTest, ProgramChangeAndStateLoadGiveOneResetBeforeTheNextBlock) {
    Instance<RegistryProbe> source;
    source.setParameter(0, 0.2f);
    const void* data = nullptr;
    // effGetChunk writes a pointer to the state bytes into data and returns their size. They are
    // copied into a vector the test owns before the second instance loads them.
    const std::intptr_t size = source.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<std::uint8_t> chunk(static_cast<const std::uint8_t*>(data),
                                          static_cast<const std::uint8_t*>(data) + size);

    Instance<RegistryProbe> instance;
    auto& p = instance.plugin();
    AudioBuffers out(2, 32, 0.0f);
    // One block first, so prepare is done ("PB") before the program change and load.
    instance.process(nullptr, out.channels(), 32);
    instance.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(instance.dispatch(effSetChunk, 0, size, const_cast<std::uint8_t*>(chunk.data())), 1);
    // The load takes effect immediately: Level is 0.2, overriding the 0.9 set by program 1 just
    // before.
    EXPECT_FLOAT_EQ(instance.getParameter(0), 0.2f);
    EXPECT_EQ(p.calls(), "PB"); // nothing reset yet: it waits for the audio thread
    instance.process(nullptr, out.channels(), 32);
    instance.process(nullptr, out.channels(), 32);
    // Two requests, one reset: the first block after them gives R then B, the next gives only B.
    EXPECT_EQ(p.calls(), "PBRBB");
}

TEST_F(ParameterEntryTest, UnreadableChunkIsRefusedAndChangesNothing) {
    Instance<RegistryProbe> instance;
    instance.setParameter(0, 0.6f);
    const char junk[] = "not a chunk at all";
    // The size includes the terminating zero. The chunk is refused with 0, and no reset is
    // requested.
    EXPECT_EQ(instance.dispatch(effSetChunk, 0, sizeof(junk), const_cast<char*>(junk)), 0);
    EXPECT_FLOAT_EQ(instance.getParameter(0), 0.6f);
    EXPECT_FALSE(instance.plugin().resetRequested.load());
}

} // namespace
