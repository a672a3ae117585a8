// The controller map: documented defaults, --cc options applied in order, and one-line
// errors for what cannot be mapped.
#include "tools/common/InputError.h"
#include "tools/jack/ControllerMap.h"
#include "tools/jack/JackOptions.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace jackhost;

// A stand-in instrument that knows some of Tarvex's names; like the real lookup it
// throws for a name it does not know.
std::int32_t findIn(const std::map<std::string, std::int32_t>& params, const std::string& name,
                    const std::string& where) {
    // Looks up a parameter index by its exact, case-sensitive name; the caller supplies the error
    // prefix.
    const auto found = params.find(name);
    // The message is `where` followed by the name, so the lookup for option 20=nosuch reports
    // "--cc 20=nosuch: no parameter 'nosuch'".
    if (found == params.end()) throw tools::InputError(where + ": no parameter '" + name + "'");
    return found->second;
}

// "cutoff" and "reso" are extra names for indices 1 and 2, so options can use either spelling and
// map to the same parameter.
const std::map<std::string, std::int32_t> kTarvexLike = {
    {"Volume", 0}, {"Cutoff", 1}, {"Resonance", 2},   {"Env Mod", 3}, {"Decay", 4},
    {"Accent", 5}, {"Drive", 8},  {"Slide Time", 12}, {"cutoff", 1},  {"reso", 2},
};

// The lambda captures `params` by reference; that is safe because makeControllerMap only calls it
// before returning.
ControllerMap mapWith(const std::vector<std::pair<int, std::string>>& options,
                      const std::map<std::string, std::int32_t>& params = kTarvexLike) {
    return makeControllerMap(options, [&](const std::string& name, const std::string& where) {
        return findIn(params, name, where);
    });
}

TEST(ControllerMapTest, DefaultsCoverTheSoundControls) {
    // With no options, the result holds only the defaults, such as CC 74 to Cutoff (1) and CC 5 to
    // Slide Time (12).
    const ControllerMap map = mapWith({});
    const std::pair<int, std::int32_t> expected[] = {{5, 12}, {7, 0},  {71, 2}, {74, 1},
                                                     {75, 4}, {76, 3}, {77, 5}, {78, 8}};
    int mapped = 0;
    // Unmapped controllers hold a negative index, so counting entries at zero or above gives the
    // number of mapped controllers: exactly the eight defaults.
    for (const std::int32_t param : map.param)
        mapped += param >= 0;
    EXPECT_EQ(mapped, 8);
    for (const auto& [cc, param] : expected)
        EXPECT_EQ(map.param[std::size_t(cc)], param) << "CC " << cc;
}

TEST(ControllerMapTest, OptionsChangeAddAndRemoveEntriesInOrder) {
    // Trace: 74=reso replaces the default Cutoff with 2, 1=cutoff adds 1 and then 1=Drive
    // overwrites it with 8, and 7=none clears the default Volume to -1.
    const ControllerMap map = mapWith({{74, "reso"}, {1, "cutoff"}, {7, "none"}, {1, "Drive"}});
    EXPECT_EQ(map.param[74], 2);
    EXPECT_EQ(map.param[1], 8); // the later option wins
    EXPECT_EQ(map.param[7], -1);
}

TEST(ControllerMapTest, DefaultsAnotherInstrumentLacksAreLeftOut) {
    // A default whose name the instrument lacks is silently skipped rather than thrown, unlike an
    // explicit option that names an unknown parameter.
    const ControllerMap map = mapWith({}, {{"Cutoff", 0}});
    EXPECT_EQ(map.param[74], 0);
    EXPECT_EQ(map.param[71], -1);
}

TEST(ControllerMapTest, AnOptionNamingAnUnknownParameterIsAnError) {
    try {
        mapWith({{20, "nosuch"}});
        FAIL() << "no error";
    } catch (const tools::InputError& e) {
        EXPECT_STREQ(e.what(), "--cc 20=nosuch: no parameter 'nosuch'");
    }
}

TEST(ControllerMapTest, ParsesOptions) {
    EXPECT_EQ(parseControllerOption("74=cutoff"), std::make_pair(74, std::string("cutoff")));
    EXPECT_EQ(parseControllerOption("0=Env Mod"), std::make_pair(0, std::string("Env Mod")));
    // Each text is refused: no '=', an empty number or name, a non-digit, 120 or -1 out of range,
    // and a space inside the number. A space in the name, as in "Env Mod", is allowed.
    const char* const bad[] = {"74",         "=cutoff",   "74=",       "x=cutoff",
                               "120=cutoff", "-1=cutoff", "7 4=cutoff"};
    for (const char* text : bad)
        EXPECT_THROW(parseControllerOption(text), tools::InputError) << text;
}

// Puts the program name in front as argv[0], so the parser sees only the listed arguments after
// it.
JackOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tarvex-jack");
    return parseJackOptions(int(args.size()), args.data());
}

// --pattern is given both as a separate value and as "=value", and both forms add to one list.
TEST(JackOptionsTest, ReadsEveryKindOfOption) {
    const JackOptions o = parse({"--pattern",
                                 "a.txt",
                                 "--pattern=b.txt",
                                 "--clock",
                                 "midi",
                                 "--switch-channel",
                                 "10",
                                 "--cc",
                                 "74=reso",
                                 "-p",
                                 "Squelch",
                                 "--param",
                                 "cutoff=30",
                                 "--state",
                                 "s.bin",
                                 "--save-after",
                                 "0.5",
                                 "--midi-from",
                                 "x:.*",
                                 "--audio-to=y:.*",
                                 "-n",
                                 "bass"});
    EXPECT_EQ(o.patterns, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(o.clock, ClockSource::Midi);
    // The channel is given as 10 on the command line but stored as 9, counting from zero.
    EXPECT_EQ(o.switchChannel, 9);
    EXPECT_EQ(o.controllers.size(), 1u);
    EXPECT_EQ(o.sound.program, "Squelch");
    ASSERT_EQ(o.sound.params.size(), 1u);
    EXPECT_EQ(o.sound.params[0].second, "30");
    EXPECT_EQ(o.stateFile, "s.bin");
    EXPECT_DOUBLE_EQ(o.saveAfterSec, 0.5);
    EXPECT_EQ(o.midiFrom, std::vector<std::string>{"x:.*"});
    EXPECT_EQ(o.audioTo, std::vector<std::string>{"y:.*"});
    EXPECT_EQ(o.clientName, "bass");
}

// Among the cases, --tempo is refused together with the MIDI clock, and so is --wait-for-start; 17
// is out of range for a channel.
TEST(JackOptionsTest, RefusesWhatItCannotUse) {
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},
        {"line.txt"},
        {"--tempo", "10"},
        {"--tempo", "fast"},
        {"--clock", "midi", "--tempo", "120"},
        {"--clock", "spdif"},
        {"--switch-channel", "17"},
        {"--switch-channel", "1.5"},
        {"--save-after", "0"},
        {"--param", "cutoff"},
        {"--pattern"},
        {"--auto-connect=yes"},
        {"--clock", "midi", "--wait-for-start"},
    };
    // PrintToString names the failing argument list in the test output.
    for (const auto& args : bad)
        EXPECT_THROW(parse(args), tools::InputError) << testing::PrintToString(args);
}

} // namespace
