// The panel's messages. The page sends one small flat JSON object per message:
//   {"set": PARAMETER, "to": POSITION}   a control to a position 0-127, as a MIDI
//                                         controller moves it
//   {"program": PROGRAM}                 a program change
// The server sends "hello" (the controls and programs, once), "state" (values that
// changed, with the plug-in's display texts) and "error" (a request refused; nothing
// changed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

struct ControlInfo {
    enum class Kind { Knob, Choice, Light, Theme };
    std::string name;
    std::string unit;
    Kind kind = Kind::Knob;
    std::vector<std::string> choices; // a choice's texts, in value order
    std::vector<int> positions;       // and the position (0-127) that picks each
};

// What the page shows, described once before the server starts; `display` gives a
// parameter's current text as the plug-in shows it, called on the server thread.
struct PanelModel {
    std::vector<ControlInfo> controls; // by parameter index
    std::vector<std::string> programs;
    std::function<std::string(std::int32_t index)> display;
};

struct PanelRequest {
    enum class Kind { SetParameter, Program };
    Kind kind = Kind::SetParameter;
    std::int32_t index = 0;
    std::int32_t position = 0; // 0-127, for a parameter
};

struct ParsedRequest {
    bool ok = false;
    PanelRequest request;
    std::string error; // why not, for the error reply
};

constexpr std::size_t kMaxRequestText = 256;

// Anything but one of the two forms above, with numbers in range for `model` and a
// control the page may move, is refused with a reason.
ParsedRequest parseRequest(std::string_view text, const PanelModel& model);

std::string jsonString(std::string_view text);
std::string helloMessage(const PanelModel& model);
std::string errorMessage(std::string_view reason);

struct ValueUpdate {
    std::int32_t index;
    float value; // normalized
    std::string text;
};
std::string stateMessage(const std::vector<ValueUpdate>& values, std::int32_t program);

} // namespace panel
