// The LV2 binary against the VST library on every target (the ARM ones under qemu,
// where there is no lilv): the bundle's tarvex.so opened directly, its descriptor
// driven as a minimal host would, the same score rendered through both.
#include "framework/Plugin.h"
#include "host/VstPlugin.h"
#include "lv2/PortLayout.h"
#include "tests/lv2/ReleasedPorts.h"
#include "tools/common/Pattern.h"
#include "tools/common/Schedule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <memory>
#include <string>
#include <vector>

using namespace tarvexlv2;
using namespace releasedports;

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kBlock = 256;

const char* const kScore = R"(tempo 132
steps 16
C2 C2:A C3:S C2 | D#2:AS F2 - C2:A | . G2:S G1 C2:AS | C2 . Bb1:A C2:S
)";

// Maps each URI to its 1-based index in uris, by linear search, appending URIs it has not seen.
// The first URI mapped gets 1, a second distinct one gets 2, and asking for the first again gives
// 1. No URI gets 0. The handle is this, so a copy would still map into the original's table.
struct UridTable {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* t = static_cast<UridTable*>(h);
                         for (std::size_t i = 0; i < t->uris.size(); ++i) {
                             if (t->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
                         }
                         t->uris.emplace_back(uri);
                         return static_cast<LV2_URID>(t->uris.size());
                     }};
};

// The bundle's binary as the least a host does with it.
class DirectLv2 {
  public:
    // Loads the binary, takes descriptor 0, instantiates it with only a URID map, connects every
    // port and only then activates. Any failure to load, find the entry point or instantiate
    // throws, so a broken bundle fails the test.
    DirectLv2() {
        library_ = dlopen(TARVEX_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) throw std::runtime_error(dlerror());
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
        if (entry == nullptr) throw std::runtime_error("no lv2_descriptor");
        d_ = entry(0);
        // The features array is null-terminated as LV2 requires. The map it points at is the
        // member urids_, so the map outlives this constructor.
        const LV2_Feature mapFeature{LV2_URID__map, &urids_.map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        handle_ = d_->instantiate(d_, kRate, TARVEX_LV2_BUNDLE_PATH, features);
        if (handle_ == nullptr) throw std::runtime_error("instantiate refused");
        // Every control input at its default, as a host connects them.
        const std::unique_ptr<mpc::Plugin> table(mpc::createPlugin());
        for (std::uint32_t i = 0; i < kNumControlInputs; ++i) {
            const std::int32_t k = findParameter(*table, kControlInputIds[i]);
            controls_[i] = table->parameters.descriptor(k).defaultValue;
            d_->connect_port(handle_, kFirstControlPort + i, &controls_[i]);
        }
        for (std::uint32_t i = 0; i < kNumControlOutputs; ++i)
            d_->connect_port(handle_, kFirstOutputControlPort + i, &lights_[i]);
        d_->connect_port(handle_, kPortAudioLeft, left_.data());
        d_->connect_port(handle_, kPortAudioRight, right_.data());
        // The MIDI sequence buffer is 2048 words of 8 bytes, 16384 bytes in all. Atoms need 8-byte
        // alignment, which uint64 elements give.
        d_->connect_port(handle_, kPortMidiIn, sequence_.data());
        d_->activate(handle_);
        // The forge maps its atom types through the same table the plug-in was given, so both
        // sides use the same URIDs for every type.
        lv2_atom_forge_init(&forge_, &urids_.map);
    }
    // The library stays loaded: the plug-in keeps process-wide tables, which the leak
    // check of the sanitizer build must still see as reachable at exit.
    ~DirectLv2() { d_->cleanup(handle_); }
    DirectLv2(const DirectLv2&) = delete;
    DirectLv2& operator=(const DirectLv2&) = delete;

    // The new value lands in the connected buffer and is read at the next run. An unknown id
    // changes nothing.
    void setControl(const char* id, float value) {
        for (std::uint32_t i = 0; i < kNumControlInputs; ++i) {
            if (std::strcmp(kControlInputIds[i], id) == 0) controls_[i] = value;
        }
    }
    // Must be called before each block's events. Setting the buffer also clears the forge's frame
    // stack, so the sequence left open by the previous block does not carry over. Time unit 0
    // makes event times frame offsets.
    void begin() {
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(sequence_.data()),
                                  sequence_.size() * sizeof(std::uint64_t));
        lv2_atom_forge_sequence_head(&forge_, &frame_, 0);
    }
    // The frame is relative to the start of the block. The event is written inside the open
    // sequence, whose size grows with it.
    void midi(std::int64_t frame, const std::uint8_t (&bytes)[3]) {
        lv2_atom_forge_frame_time(&forge_, frame);
        lv2_atom_forge_atom(&forge_, 3, urids_.map.map(&urids_, LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge_, bytes, 3);
    }
    // Writes a time:Position object holding only speed, at frame 0: 1.0 for playing, 0.0 for
    // stopped.
    void transport(bool playing) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, urids_.map.map(&urids_, LV2_TIME__Position));
        lv2_atom_forge_key(&forge_, urids_.map.map(&urids_, LV2_TIME__speed));
        lv2_atom_forge_float(&forge_, playing ? 1.0f : 0.0f);
        lv2_atom_forge_pop(&forge_, &object);
    }
    void run(std::uint32_t frames) { d_->run(handle_, frames); }
    const float* left() const { return left_.data(); }
    const float* right() const { return right_.data(); }

  private:
    void* library_ = nullptr;
    const LV2_Descriptor* d_ = nullptr;
    LV2_Handle handle_ = nullptr;
    UridTable urids_;
    float controls_[kNumControlInputs] = {};
    float lights_[kNumControlOutputs] = {};
    // The audio buffers hold kBlock frames, so run must never be given more than kBlock frames.
    std::vector<float> left_ = std::vector<float>(kBlock);
    std::vector<float> right_ = std::vector<float>(kBlock);
    std::vector<std::uint64_t> sequence_ = std::vector<std::uint64_t>(2048);
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame frame_{};
};

// One setting in both forms: the text a VST host would type and the plain value an LV2 host writes
// to the port.
struct Setting {
    const char* id;
    const char* vstText;
    float portValue;
};

// Renders the score through both, in blocks of kBlock; the transport, when stopFrame
// is not negative, plays from the start and stops at the block starting there.
void expectSameBits(const std::vector<Setting>& settings, std::int64_t stopFrame = -1) {
    const tools::FrameSchedule score =
        tools::toFrames(tools::readPattern("score", kScore), kRate, 1.0);
    vsthost::HostOptions options;
    options.maxBlockFrames = kBlock;
    // Both plug-ins run at kRate with the same maximum block, so they can agree bit for bit.
    vsthost::VstPlugin vst(TARVEX_PLUGIN_PATH, options);
    vst.open();
    vst.resume(kRate, kBlock);
    DirectLv2 lv2;
    const std::unique_ptr<mpc::Plugin> table(mpc::createPlugin());
    for (const Setting& s : settings) {
        ASSERT_TRUE(vst.setParameterText(findParameter(*table, s.id), s.vstText)) << s.id;
        lv2.setControl(s.id, s.portValue);
    }
    // The VST host reports playing from the first block. The LV2 side learns it from the Position
    // event sent at frame 0.
    if (stopFrame >= 0) {
        VstTimeInfo info{};
        info.sampleRate = kRate;
        info.flags = kVstTransportPlaying;
        vst.host().setTimeInfo(info);
    }
    tools::BlockPlanner planner(score, kBlock, 1024);
    tools::Block block;
    vsthost::MidiEvents events;
    double peak = 0.0;
    while (planner.next(block)) {
        events.clear();
        lv2.begin();
        // The block at frame 0 sends playing. The block starting at stopFrame sends stopped to the
        // LV2 plug-in and clears the VST host's playing flag in the same block.
        if (stopFrame >= 0 && (block.start == 0 || block.start == stopFrame)) {
            lv2.transport(block.start == 0);
            if (block.start == stopFrame) vst.host().timeInfo().flags = 0;
        }
        // The block's events, given to both plug-ins in the same order and with the same frame
        // relative to the block's start.
        for (std::size_t i = block.midiBegin; i < block.midiEnd; ++i) {
            const tools::FrameMidi& m = score.midi[i];
            events.addMidi(static_cast<std::int32_t>(m.frame - block.start), m.status, m.data1,
                           m.data2);
            lv2.midi(m.frame - block.start, {m.status, m.data1, m.data2});
        }
        vst.process(block.frames, events);
        lv2.run(static_cast<std::uint32_t>(block.frames));
        // memcmp compares the bit patterns, so a 0.0 against -0.0 or differing NaNs count as a
        // difference where float == would not. ASSERT ends the render at the first differing
        // frame.
        for (std::int32_t i = 0; i < block.frames; ++i) {
            const float l = vst.output(0)[static_cast<std::size_t>(i)];
            peak = std::max(peak, static_cast<double>(std::fabs(l)));
            ASSERT_EQ(std::memcmp(&l, lv2.left() + i, sizeof l), 0)
                << "left, frame " << block.start + i << ": " << l << " and " << lv2.left()[i];
            ASSERT_EQ(std::memcmp(&vst.output(1)[static_cast<std::size_t>(i)], lv2.right() + i,
                                  sizeof(float)),
                      0)
                << "right, frame " << block.start + i;
        }
    }
    // Only the left channel feeds the peak.
    EXPECT_GT(peak, 1e-3); // a silent render would match anything
}

} // namespace

TEST(Lv2Direct, DefaultsMatchTheVstLibrary) {
    expectSameBits({});
}

TEST(Lv2Direct, PortValuesMatchVstTextEntry) {
    // Choice parameters take their entry's index as the port value: Clip is 3 and Square is 1.
    expectSameBits({{"cutoff", "30", 30},
                    {"reso", "85", 85},
                    {"decay", "300", 300},
                    {"drive", "60", 60},
                    {"drivetype", "Clip", 3},
                    {"wave", "Square", 1},
                    {"tune", "-3.5", -3.5f},
                    {"bassboost", "40", 40}});
}

TEST(Lv2Direct, TransportStopMatches) {
    // The stop falls at frame 16 * 256 = 4096. The long decay keeps notes sounding there, so the
    // stop itself is compared.
    expectSameBits({{"decay", "2000", 2000}}, 16 * kBlock);
}

// A host without the URID map it must provide gets no instance, and there is exactly
// one plug-in in the binary.
TEST(Lv2Direct, RefusesAHostWithoutItsRequiredFeature) {
    // Not closed, for the same reason the instances keep the library loaded.
    void* library = dlopen(TARVEX_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* d = entry(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, kPluginUri);
    // Index 1 gives nothing, so descriptor 0 is the only plug-in in the binary.
    EXPECT_EQ(entry(1), nullptr);
    // A feature list without the URID map and a null list must both be refused.
    const LV2_Feature other{"urn:example:not-a-map", nullptr};
    const LV2_Feature* onlyOther[] = {&other, nullptr};
    EXPECT_EQ(d->instantiate(d, kRate, TARVEX_LV2_BUNDLE_PATH, onlyOther), nullptr);
    EXPECT_EQ(d->instantiate(d, kRate, TARVEX_LV2_BUNDLE_PATH, nullptr), nullptr);
    // Kept loaded, like the instances above.
}

// An instance lives at the rate it is made for: a rate the plug-in cannot run at gets no
// instance, instead of one that plays at another rate than the host's.
TEST(Lv2Direct, InstantiatesOnlyAtUsableSampleRates) {
    void* library = dlopen(TARVEX_LV2_BINARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* d = entry(0);
    UridTable urids;
    const LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    struct Case {
        double rate;
        bool usable;
    };
    // The cases bracket the accepted range: 999 is refused and 1000 accepted, 1e7 accepted and 1e9
    // refused. Zero, negative, NaN and infinite rates are refused.
    const Case cases[] = {
        {0.0, false},   {-44100.0, false}, {std::nan(""), false}, {INFINITY, false}, {999.0, false},
        {1.0e9, false}, {1000.0, true},    {8000.0, true},        {384000.0, true},  {1.0e7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        LV2_Handle handle = d->instantiate(d, c.rate, TARVEX_LV2_BUNDLE_PATH, features);
        EXPECT_EQ(handle != nullptr, c.usable);
        // Each accepted instance is released before the next case.
        if (handle != nullptr) d->cleanup(handle);
    }
}

namespace {

// A plug-in with one parameter of each port role, and one whose descriptor names none.
class RolesPlugin final : public mpc::Plugin {
  public:
    // Parameter indices in order: light 0 is an output, gain 1 an input, program 2 has no port,
    // steps 3 is a whole-number input, unsaid 4 names no role, and meter 5 is an output.
    RolesPlugin() {
        add("light", mpc::PortRole::Output);
        add("gain", mpc::PortRole::Input);
        add("program", mpc::PortRole::None);
        add("steps", mpc::PortRole::WholeNumberInput);
        mpc::ParamDescriptor unsaid;
        unsaid.id = "unsaid";
        addParameter(unsaid);
        add("meter", mpc::PortRole::Output);
    }
    // Only the parameters matter to the layout, so processing does nothing.
    void processBlock(const mpc::ProcessContext&) override {}

  private:
    void add(const char* id, mpc::PortRole role) {
        mpc::ParamDescriptor d;
        d.id = id;
        d.portRole = role;
        addParameter(d);
    }
};

// Lists the parameter index behind each input port, in port order.
std::vector<std::int32_t> inputsOf(const PortLayout& layout) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < layout.inputCount(); ++i)
        out.push_back(layout.inputParameter(i));
    return out;
}

std::vector<std::int32_t> outputsOf(const PortLayout& layout) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < layout.outputCount(); ++i)
        out.push_back(layout.outputParameter(i));
    return out;
}

} // namespace

// Inputs first and outputs after them, each in parameter order, whatever order the roles
// come in; a parameter without a port is skipped, and one that names no role is an input.
TEST(Lv2Ports, LayoutFollowsThePortRoles) {
    const RolesPlugin plugin;
    const PortLayout layout(plugin.parameters);
    // unsaid, at index 4, is counted as an input, and program, at 2, is skipped.
    EXPECT_EQ(inputsOf(layout), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(outputsOf(layout), (std::vector<std::int32_t>{0, 5}));
    // Three inputs put the first output at kFirstControlPort + 3. Five ports in all give the
    // count.
    EXPECT_EQ(layout.firstOutputPort(), kFirstControlPort + 3);
    EXPECT_EQ(layout.portCount(), kFirstControlPort + 5);
}

// The ports the synth's parameters give are the released ones, symbol for symbol.
TEST(Lv2Ports, SynthPortsKeepTheReleasedOrder) {
    // The real synth's parameter table, checked against the released port list.
    const std::unique_ptr<mpc::Plugin> plugin(mpc::createPlugin());
    const PortLayout layout(plugin->parameters);
    const auto idOf = [&](std::int32_t k) { return plugin->parameters.descriptor(k).id; };
    ASSERT_EQ(layout.inputCount(), kNumControlInputs);
    for (std::uint32_t i = 0; i < kNumControlInputs; ++i) {
        const std::string id = idOf(layout.inputParameter(i));
        EXPECT_EQ(id, kControlInputIds[i]) << "input port " << kFirstControlPort + i;
        // The whole-number role must match the released list both ways: every listed id has the
        // role and no other id has it.
        const bool wholeNumber = std::find(kWholeNumberInputIds.begin(), kWholeNumberInputIds.end(),
                                           id) != kWholeNumberInputIds.end();
        EXPECT_EQ(plugin->parameters.descriptor(layout.inputParameter(i)).portRole ==
                      mpc::PortRole::WholeNumberInput,
                  wholeNumber)
            << id;
    }
    ASSERT_EQ(layout.outputCount(), kNumControlOutputs);
    for (std::uint32_t i = 0; i < kNumControlOutputs; ++i)
        EXPECT_EQ(idOf(layout.outputParameter(i)), kControlOutputIds[i]);
    EXPECT_EQ(layout.firstOutputPort(), kFirstOutputControlPort);
    // The total matches the released count, so no port was added or dropped.
    EXPECT_EQ(layout.portCount(), kNumPorts);
}
