// Creating an instance for a host: the version question, the effect record's fields,
// failures while building, and instances that live and die independently.
#include "Vst2TestKit.h"
#include "support/AllocCounter.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace fwtest;

// The exported entry point, declared so the last test can call it directly, the way a host loading
// the library would.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace {

class EntryPointTest : public Vst2Test {};

// Pushes five continuous parameters, each named "p" with range 0..1, so the instrument row below
// expects numParams 5 without touching any other field.
class ProbeWithParameters : public ProbePlugin {
  public:
    ProbeWithParameters() {
        for (int i = 0; i < 5; ++i)
            pushParameter(descriptor(mpc::ParamKind::Continuous, "p", 0, 1));
    }
};

// One expected record per factory. Fields that come from the probe base, such as uniqueID and
// version, are checked as constants rather than stored here.
struct RecordCase {
    const char* name;
    mpc::Plugin* (*factory)();
    std::int32_t params, inputs, outputs, flags, initialDelay;
};

TEST_F(EntryPointTest, RecordIsFilledFromThePluginAndOtherwiseZero) {
    // The instrument has no inputs, two outputs and no delay. The effect has two inputs, two
    // outputs and a 64-frame delay. The two rows' flags differ by 0x100, a bit set only for the
    // instrument.
    const RecordCase cases[] = {
        {"instrument", &make<ProbeWithParameters>, 5, 0, 2, 0x130, 0},
        {"effect", &make<EffectProbe>, 0, 2, 2, 0x30, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round builds a fresh record with the test kit's callback and the row's factory. The
        // round closes it at the end.
        AEffect* effect = mpc::createEffect(&hostCallback, c.factory);
        ASSERT_NE(effect, nullptr);
        // The record's object field carries the plug-in, which the host-link checks below reach
        // through it.
        auto* plugin = static_cast<mpc::Plugin*>(effect->object);
        ASSERT_NE(plugin, nullptr);

        EXPECT_EQ(effect->magic, 0x56737450); // "VstP"
        EXPECT_EQ(effect->dispatcher, &mpc::vstDispatcher);
        // Only the replacing entry is wired. The accumulating process and double-precision entries
        // stay null.
        EXPECT_EQ(effect->process, nullptr);
        EXPECT_EQ(effect->setParameter, &mpc::vstSetParameter);
        EXPECT_EQ(effect->getParameter, &mpc::vstGetParameter);
        EXPECT_EQ(effect->processReplacing, &mpc::vstProcessReplacing);
        EXPECT_EQ(effect->processDoubleReplacing, nullptr);
        EXPECT_EQ(effect->numPrograms, 1); // no presets: one program all the same
        EXPECT_EQ(effect->numParams, c.params);
        EXPECT_EQ(effect->numInputs, c.inputs);
        EXPECT_EQ(effect->numOutputs, c.outputs);
        EXPECT_EQ(effect->flags, c.flags);
        EXPECT_EQ(effect->initialDelay, c.initialDelay);
        EXPECT_EQ(effect->ioRatio, 1.0f);
        // Both rows expect the same ID and version, so these come from the probe class and not
        // from the factory row.
        EXPECT_EQ(effect->uniqueID, vstFourCC('P', 'r', 'b', '1'));
        EXPECT_EQ(effect->version, 1234);

        // The two are linked both ways, and the plug-in's host link is the callback.
        const auto* link = dynamic_cast<const mpc::CallbackHostLink*>(plugin->host());
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->effect(), effect);
        EXPECT_EQ(link->callback(), &hostCallback);

        // Everything not listed above, padding included, is zero.
        AEffect rest;
        // Works on a copy so that clearing the known fields cannot disturb the live record, which
        // is still closed below.
        std::memcpy(&rest, effect, sizeof(AEffect));
        rest.magic = 0;
        rest.dispatcher = nullptr;
        rest.setParameter = nullptr;
        rest.getParameter = nullptr;
        rest.processReplacing = nullptr;
        rest.numPrograms = rest.numParams = rest.numInputs = rest.numOutputs = 0;
        rest.flags = rest.initialDelay = rest.uniqueID = rest.version = 0;
        rest.ioRatio = 0.0f;
        // The object pointer is cleared as well, because it is known to be non-null and would
        // otherwise fail the byte scan.
        rest.object = nullptr;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&rest);
        // A byte-wise scan also covers padding between fields, which field-by-field comparisons
        // would miss. ASSERT stops at the first stray byte and names its position.
        for (std::size_t i = 0; i < sizeof(AEffect); ++i) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
        // Closing through the dispatcher frees this round's instance, so the next case starts with
        // nothing alive.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

// The answer the scripted host gives to the version question, and whether a record should come
// back.
struct VersionCase {
    std::intptr_t answer;
    bool created;
};

TEST_F(EntryPointTest, HostVersionZeroRefusesAnyOtherAnswerIsAccepted) {
    // Only 0 refuses. A tiny positive answer and a negative one are both accepted, so the check is
    // for zero, not for a minimum version.
    const VersionCase cases[] = {{2400, true}, {1, true}, {-1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The scripted host is reset each round so versionRequests and versionEffect reflect this
        // creation only.
        host = ScriptedHost{};
        host.versionAnswer = c.answer;
        ProbePlugin::constructed = 0;

        // Counts heap calls from here to stop(). Only the createEffect call falls inside, so the
        // assertions below add nothing to the count.
        testsupport::AllocationScope heap;
        AEffect* effect = mpc::createEffect(&hostCallback, &make<ProbePlugin>);
        const long heapCalls = heap.stop();

        EXPECT_EQ(host.versionRequests, 1);
        EXPECT_EQ(host.versionEffect, nullptr); // asked before any record exists
        EXPECT_EQ(effect != nullptr, c.created);
        EXPECT_EQ(ProbePlugin::constructed, c.created ? 1 : 0);
        if (effect) {
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        } else {
            EXPECT_EQ(heapCalls, 0); // a refusal builds nothing at all
        }
    }
}

TEST_F(EntryPointTest, WithoutHostCallbackCreationGoesAhead) {
    // A null callback means no version question can be asked. Creation still succeeds and the link
    // stores the null callback alongside the record.
    Instance<> instance(nullptr);
    ASSERT_NE(instance.effect(), nullptr);
    const auto* link = dynamic_cast<const mpc::CallbackHostLink*>(instance.plugin().host());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->callback(), nullptr);
    EXPECT_EQ(link->effect(), instance.effect());
}

// Three ways a factory can fail: a standard exception, a non-standard thrown value, and a null
// result.
mpc::Plugin* throwingFactory() {
    throw std::bad_alloc();
}
mpc::Plugin* throwingOtherFactory() {
    throw 42;
}
mpc::Plugin* nullFactory() {
    return nullptr;
}

// A host callback that throws on any request, so the version question itself fails.
std::intptr_t throwingHost(AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*, float) {
    throw std::runtime_error("host");
}

TEST_F(EntryPointTest, FailuresWhileBuildingGiveNullAndNeverThrow) {
    EXPECT_EQ(mpc::createEffect(&hostCallback, &throwingFactory), nullptr);
    EXPECT_EQ(mpc::createEffect(&hostCallback, &throwingOtherFactory), nullptr);
    EXPECT_EQ(mpc::createEffect(&hostCallback, &nullFactory), nullptr);
    // A null factory pointer is refused as well, not called.
    EXPECT_EQ(mpc::createEffect(&hostCallback, nullptr), nullptr);
    EXPECT_EQ(mpc::createEffect(&throwingHost, &make<ProbePlugin>), nullptr);
    // Whatever was partly built in the five attempts above, no probe instance remains.
    EXPECT_EQ(ProbePlugin::alive, 0);
}

TEST_F(EntryPointTest, CloseDestroysTheObject) {
    AEffect* effect = mpc::createEffect(&hostCallback, &make<ProbePlugin>);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(ProbePlugin::alive, 1);
    // effClose answers 0, and the probe's destructor has run by the time it returns.
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(ProbePlugin::alive, 0);
}

TEST_F(EntryPointTest, TwoInstancesAreIndependent) {
    // a lives on the heap so it can be closed in the middle of the test while b keeps running.
    auto a = std::make_unique<Instance<>>();
    Instance<> b;
    ASSERT_NE(a->effect(), b.effect());
    ASSERT_NE(a->effect()->object, b.effect()->object);
    EXPECT_EQ(ProbePlugin::alive, 2);

    // a gets a new sample rate and a queued note. The checks on b below show that neither reached
    // it.
    a->dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EventList events;
    events.midi(3, 0x90, 60, 100);
    a->dispatch(effProcessEvents, 0, 0, events.get());

    AudioBuffers out(2, 32, 1.0f);
    b.process(nullptr, out.channels(), out.frames());
    // b still renders at the default 44100 and sees an empty event list.
    EXPECT_EQ(b.plugin().preparedRate, 44100.0);
    EXPECT_EQ(b.plugin().context.numEvents, 0);

    a->close();
    EXPECT_EQ(ProbePlugin::alive, 1);
    b.process(nullptr, out.channels(), out.frames());
    // Both of b's blocks are counted, the second one run after a was destroyed.
    EXPECT_EQ(b.plugin().blockCalls, 2);
    EXPECT_EQ(b.dispatch(effGetVstVersion), 2400);
}

// The exported function binds the library's own plug-in.
TEST_F(EntryPointTest, ExportedEntryPointBuildsTheSynth) {
    // VSTPluginMain builds the library's own synth rather than a probe, so every expected value
    // here is that plug-in's.
    AEffect* effect = VSTPluginMain(&hostCallback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, vstFourCC('Z', 'r', 'o', 'v'));
    EXPECT_EQ(effect->version, 2120);
    EXPECT_EQ(effect->flags, 0x130);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 21);
    EXPECT_EQ(effect->numPrograms, 7);
    // Zeroed 40-byte buffer, reused for the name and vendor strings. The dispatcher answers 1 for
    // each.
    char name[40] = {};
    EXPECT_EQ(effect->dispatcher(effect, effGetEffectName, 0, 0, name, 0.0f), 1);
    EXPECT_STREQ(name, "Tarvex");
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorString, 0, 0, name, 0.0f), 1);
    EXPECT_STREQ(name, "Velmora");
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

    // A zero version answer makes the exported entry refuse too, the same rule as createEffect.
    host.versionAnswer = 0;
    EXPECT_EQ(VSTPluginMain(&hostCallback), nullptr);
}

} // namespace
