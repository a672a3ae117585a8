// The effect record of the built plug-in, as a host reads it, and instance lifetime.
#include "TarvexHost.h"
#include "host/PluginLibrary.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using vsthost::HostOptions;
using vsthost::VstPlugin;

// The plug-in is created but not started, so these checks see the record right after the entry
// point and the version request.
TEST(TarvexRecord, FieldsAsAHostSeesThem) {
    VstPlugin plugin(TARVEX_PLUGIN_PATH);
    const AEffect& e = plugin.effect();
    EXPECT_EQ(e.magic, vstFourCC('V', 's', 't', 'P'));
    EXPECT_NE(e.dispatcher, nullptr);
    // The accumulating process entry is left null; only processReplacing is set for audio.
    EXPECT_EQ(e.process, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_EQ(e.numPrograms, 7);
    EXPECT_EQ(e.numParams, 21);
    EXPECT_EQ(e.numInputs, 0);
    EXPECT_EQ(e.numOutputs, 2);
    // The whole flag word is compared at once; the two checks below only confirm that the editor
    // and double-precision bits are clear within it.
    EXPECT_EQ(e.flags, 0x130);
    EXPECT_EQ(e.flags & effFlagsHasEditor, 0);
    EXPECT_EQ(e.flags & effFlagsCanDoubleReplacing, 0);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_EQ(e.uniqueID, vstFourCC('Z', 'r', 'o', 'v'));
    EXPECT_EQ(e.version, 2120);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    // The reserved future bytes are compared against a zero array of the same size, so every byte
    // must be zero.
    const char zeros[sizeof e.future] = {};
    EXPECT_EQ(std::memcmp(e.future, zeros, sizeof zeros), 0);
    // The version question is the only request made while creating.
    EXPECT_EQ(plugin.host().requestCount(audioMasterVersion), 1);
    EXPECT_EQ(plugin.host().requestCount(audioMasterGetTime), 0);
    EXPECT_TRUE(plugin.host().automations().empty());
}

TEST(TarvexRecord, VersionAnswerDecidesCreation) {
    // Any non-zero answer is accepted; the number itself is not compared.
    for (std::intptr_t version : {2400, 1, 1000, -1}) {
        SCOPED_TRACE(version);
        EXPECT_NO_THROW(VstPlugin(TARVEX_PLUGIN_PATH, HostOptions{.vstVersion = version}));
    }
    try {
        VstPlugin refused(TARVEX_PLUGIN_PATH, HostOptions{.vstVersion = 0});
        ADD_FAILURE() << "a host answering 0 got an instance";
    } catch (const vsthost::LoadError& e) {
        // Construction with an answer of 0 must throw a LoadError whose message contains "returned
        // null".
        EXPECT_NE(std::string(e.what()).find("returned null"), std::string::npos) << e.what();
    }
}

TEST(TarvexRecord, CreatedWithoutHostCallback) {
    // A plug-in must work for a host that gives no callback at all: time information
    // and automation messages are simply skipped.
    vsthost::PluginLibrary library(TARVEX_PLUGIN_PATH);
    // The entry point is called with a null host callback; the instance is then opened, given a
    // rate, switched on and made to render four blocks with null inputs, since it has none.
    AEffect* e = library.entry()(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    float left[256], right[256];
    float* outputs[] = {left, right};
    for (int block = 0; block < 4; ++block)
        e->processReplacing(e, nullptr, outputs, 256);
    // Only the left channel is checked for finite samples.
    for (float s : left)
        EXPECT_TRUE(std::isfinite(s));
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(TarvexRecord, TwoInstancesAreIndependent) {
    auto a = std::make_unique<VstPlugin>(tarvextest::startedPlugin());
    VstPlugin b = tarvextest::startedPlugin();
    // Distinct AEffect pointers and distinct object pointers show that each instance has its own
    // state.
    EXPECT_NE(a->rawEffect(), b.rawEffect());
    EXPECT_NE(a->effect().object, b.effect().object);

    const float cutoffB = b.parameter(1);
    a->setParameter(1, 0.9f);
    a->setProgram(3);
    EXPECT_EQ(b.parameter(1), cutoffB);
    EXPECT_EQ(b.program(), 0);
    EXPECT_EQ(a->program(), 3);

    // Closing one leaves the other working.
    a.reset();
    b.setParameter(1, 0.25f);
    EXPECT_EQ(b.parameter(1), 0.25f);
    EXPECT_EQ(b.parameterDisplay(1), "25%");
    EXPECT_TRUE(b.process(512));
    EXPECT_EQ(b.effectName(), "Tarvex");
}
