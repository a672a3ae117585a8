// The page's messages: the forms it may send, and everything else refused.
#include "tools/panel/Protocol.h"

#include <gtest/gtest.h>

namespace {

// Control indices follow their order here: 0 is a knob, 1 a choice whose two entries sit at
// positions 32 and 96, 2 a light and 3 a theme. There are two programs, 0 and 1.
panel::PanelModel model() {
    using Kind = panel::ControlInfo::Kind;
    panel::PanelModel m;
    m.controls = {{"Volume", "dB", Kind::Knob, {}, {}},
                  {"Waveform", "", Kind::Choice, {"Saw", "Square"}, {32, 96}},
                  {"Accent Light", "", Kind::Light, {}, {}},
                  {"Theme", "", Kind::Theme, {"Silver", "Black"}, {0, 127}}};
    m.programs = {"Init", "Acid"};
    return m;
}

TEST(PanelProtocol, ReadsTheSoundRequestForms) {
    using Kind = panel::PanelRequest::Kind;
    struct Case {
        const char* text;
        Kind kind;
        // index is the control or program number; position is the value to set, and it is 0 for a
        // program request.
        int index, position;
    } cases[] = {
        {R"({"set":0,"to":127})", Kind::SetParameter, 0, 127},
        {R"( { "to" : 5 , "set" : 3 } )", Kind::SetParameter, 3, 5},
        {R"({"set":1,"to":0})", Kind::SetParameter, 1, 0},
        {R"({"program":1})", Kind::Program, 1, 0},
    };
    const panel::PanelModel m = model();
    for (const Case& c : cases) {
        const panel::ParsedRequest parsed = panel::parseRequest(c.text, m);
        ASSERT_TRUE(parsed.ok) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.request.kind, c.kind) << c.text;
        EXPECT_EQ(parsed.request.index, c.index) << c.text;
        EXPECT_EQ(parsed.request.position, c.position) << c.text;
    }
}

// Each text is either malformed, the wrong shape, out of range, or uses a key the model doesn't
// take. Every refusal must come with a non-empty reason.
TEST(PanelProtocol, RefusesEverythingElseWithAReason) {
    const char* cases[] = {
        "",
        "null",
        "[]",
        R"({"set":0})",
        R"({"set":4,"to":1})",   // no such parameter
        R"({"set":2,"to":1})",   // a light is shown, not set
        R"({"set":0,"to":128})", // past a controller's range
        R"({"set":0,"to":-1})",
        R"({"set":0,"to":1.5})",
        R"({"set":0,"to":1e2})",
        R"({"set":0,"to":"64"})",
        R"({"set":0,"to":99999999999999999999})",
        R"({"set":0,"to":1,"program":1})",
        R"({"set":0,"set":1})",
        R"({"program":2})",
        R"({"program":0,"x":1})",
        R"({"set":0,"to":1} {})",
        R"({"set":0,"to":1)",
        R"({"se\u0074":0,"to":1})",
        R"({"set":{"to":1}})",
        R"({})",
    };
    const panel::PanelModel m = model();
    for (const char* text : cases) {
        const panel::ParsedRequest parsed = panel::parseRequest(text, m);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
    // Valid apart from its length: 300 spaces before the closing brace alone make it refused.
    const std::string longText = R"({"set":0,"to":1)" + std::string(300, ' ') + "}";
    EXPECT_FALSE(panel::parseRequest(longText, m).ok);
}

// A box with three sound slots (the second filled) and two patterns.
panel::PanelModel boxModel() {
    panel::PanelModel m = model();
    // Program numbers after the model's two programs name the slots, so 2 is slot 1, 3 is slot 2
    // and 5 is past the last. store takes 1 to 3.
    m.soundSlots = 3;
    // Only slot 2 holds a sound, so a program request for any other slot is refused.
    m.slotFilled = [](int slot) { return slot == 2; };
    // The pattern count is asked through a callable; with 2, pattern and save take only 0 and 1.
    m.patternCount = [] { return 2; };
    // An edit hook that accepts anything, present so that edit-step requests can be parsed at all.
    m.edit = [](const panel::PanelRequest&) { return panel::EditOutcome{}; };
    return m;
}

TEST(PanelProtocol, ReadsTheSequencerSlotAndEditorForms) {
    using Kind = panel::PanelRequest::Kind;
    struct Case {
        const char* text;
        Kind kind;
        int index, position;
        // value is unsigned 32-bit. A seed of 4294967295 is accepted, while 4294967296 and -1 are
        // refused below.
        std::uint32_t value;
    } cases[] = {
        {R"({"program":3})", Kind::Program, 3, 0, 0}, // slot 2
        {R"({"store":3})", Kind::StoreSound, 3, 0, 0},
        {R"({"start":1})", Kind::Transport, 0, 1, 0},
        {R"({"start":0})", Kind::Transport, 0, 0, 0},
        {R"({"pattern":1})", Kind::Pattern, 1, 0, 0},
        {R"({"slot":1,"length":64})", Kind::Length, 1, 0, 64},
        {R"({"slot":0,"tempo":2000})", Kind::Tempo, 0, 0, 2000},
        {R"({"slot":0,"seed":4294967295})", Kind::Line, 0, 0, 4294967295u},
        {R"({"save":1})", Kind::Save, 1, 0, 0},
        {R"({"newpattern":1})", Kind::NewPattern, 0, 0, 0},
        {R"({"clock":1})", Kind::Clock, 0, 1, 0},
        {R"({"clock":0})", Kind::Clock, 0, 0, 0},
        {R"({"slide":1,"slot":1,"step":63,"note":11,"octave":2,"gate":2,"accent":0})",
         Kind::EditStep, 1, 63, 0},
    };
    const panel::PanelModel m = boxModel();
    for (const Case& c : cases) {
        const panel::ParsedRequest parsed = panel::parseRequest(c.text, m);
        ASSERT_TRUE(parsed.ok) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.request.kind, c.kind) << c.text;
        EXPECT_EQ(parsed.request.index, c.index) << c.text;
        EXPECT_EQ(parsed.request.position, c.position) << c.text;
        EXPECT_EQ(parsed.request.value, c.value) << c.text;
    }
    // The edit-step case is parsed again to check the fields that the table has no column for. The
    // JSON keys may come in any order; slide 1 reads as true and accent 0 as false.
    const panel::PanelRequest step =
        panel::parseRequest(cases[std::size(cases) - 1].text, m).request;
    EXPECT_EQ(step.note, 11);
    EXPECT_EQ(step.octave, 2);
    EXPECT_EQ(step.gate, 2);
    EXPECT_FALSE(step.accent);
    EXPECT_TRUE(step.slide);
}

TEST(PanelProtocol, RefusesSequencerAndEditorRequestsOutOfRange) {
    // The cases mark the limits: length 1 to 64, tempo 200 to 3000, step below 64, note below 12,
    // octave and gate below 3, accent 0 or 1, clock 0 or 1. An edit needs all seven keys and no
    // more, and two kinds of request may not share one message.
    const char* onBox[] = {
        R"({"program":2})", // slot 1 is empty
        R"({"program":5})", // past the last slot
        R"({"store":0})",
        R"({"store":4})",
        R"({"start":2})",
        R"({"pattern":2})", // two patterns: 0 and 1
        R"({"save":2})",
        R"({"newpattern":0})",
        R"({"slot":2,"length":4})",
        R"({"slot":0,"length":0})",
        R"({"slot":0,"length":65})",
        R"({"slot":0,"tempo":199})",
        R"({"slot":0,"tempo":3001})",
        R"({"slot":0,"seed":4294967296})",
        R"({"slot":0,"seed":-1})",
        R"({"slot":0})",
        R"({"slot":0,"length":4,"tempo":1200})",
        R"({"slot":0,"step":64,"note":0,"octave":1,"gate":0,"accent":0,"slide":0})",
        R"({"slot":0,"step":0,"note":12,"octave":1,"gate":0,"accent":0,"slide":0})",
        R"({"slot":0,"step":0,"note":0,"octave":3,"gate":0,"accent":0,"slide":0})",
        R"({"slot":0,"step":0,"note":0,"octave":1,"gate":3,"accent":0,"slide":0})",
        R"({"slot":0,"step":0,"note":0,"octave":1,"gate":0,"accent":2,"slide":0})",
        R"({"slot":0,"step":0,"note":0,"octave":1,"gate":0,"accent":0})",
        R"({"slot":0,"step":0,"note":0,"octave":1,"gate":0,"accent":0,"slide":0,"x":1})",
        R"({"slot":0,"step":0,"note":0,"octave":1,"gate":0,"accent":0,"slide":0,"x":1,"y":2})",
        R"({"start":1,"pattern":0})",
        R"({"clock":2})",
        R"({"clock":"midi"})",
        R"({"clock":1,"slot":0})",
        R"({"clock":1,"start":1})",
    };
    const panel::PanelModel box = boxModel();
    for (const char* text : onBox) {
        const panel::ParsedRequest parsed = panel::parseRequest(text, box);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
    // Without a sequencer or a state file there is nothing of the kind to ask for.
    const panel::PanelModel plain = model();
    for (const char* text :
         {R"({"start":1})", R"({"pattern":0})", R"({"slot":0,"length":4})", R"({"newpattern":1})",
          R"({"clock":1})", R"({"store":1})", R"({"program":2})"}) {
        const panel::ParsedRequest parsed = panel::parseRequest(text, plain);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
}

TEST(PanelProtocol, WritesTextsAsSafeJsonStrings) {
    EXPECT_EQ(panel::jsonString("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
    EXPECT_EQ(panel::jsonString("+0.0 dB"), R"("+0.0 dB")");
    // Each value is written as an array of index, number and text, after the current program.
    EXPECT_EQ(panel::stateMessage({{1, 0.5f, "50%"}}, 2),
              R"({"type":"state","program":2,"values":[[1,0.5,"50%"]]})");
    // The hello message describes each control with its kind in lower case, and lists a choice's
    // entries with their positions under "at".
    EXPECT_NE(
        panel::helloMessage(model()).find(
            R"({"index":1,"name":"Waveform","unit":"","kind":"choice","choices":["Saw","Square"],"at":[32,96]})"),
        std::string::npos);
}

} // namespace
