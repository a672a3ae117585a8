// The page's messages: the two forms it may send, and everything else refused.
#include "tools/panel/Protocol.h"

#include <gtest/gtest.h>

namespace {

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

TEST(PanelProtocol, ReadsTheTwoRequestForms) {
    using Kind = panel::PanelRequest::Kind;
    struct Case {
        const char* text;
        Kind kind;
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
    const std::string longText = R"({"set":0,"to":1)" + std::string(300, ' ') + "}";
    EXPECT_FALSE(panel::parseRequest(longText, m).ok);
}

TEST(PanelProtocol, WritesTextsAsSafeJsonStrings) {
    EXPECT_EQ(panel::jsonString("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
    EXPECT_EQ(panel::jsonString("+0.0 dB"), R"("+0.0 dB")");
    EXPECT_EQ(panel::stateMessage({{1, 0.5f, "50%"}}, 2),
              R"({"type":"state","program":2,"values":[[1,0.5,"50%"]]})");
    EXPECT_NE(
        panel::helloMessage(model()).find(
            R"({"index":1,"name":"Waveform","unit":"","kind":"choice","choices":["Saw","Square"],"at":[32,96]})"),
        std::string::npos);
}

} // namespace
