// The panel's messages. The page sends one small flat JSON object of whole numbers:
//   {"set": PARAMETER, "to": POSITION}   a control to a position 0-127, as a MIDI
//                                         controller moves it
//   {"program": PROGRAM}                 a program change (a filled sound slot beyond
//                                         the factory programs recalls it)
//   {"store": SLOT}                      the playing sound into sound slot 1, 2, ...
//   {"start": 1} / {"start": 0}          the sequencer started from the top, or stopped
//   {"pattern": P}                       pattern P (from 0) plays from the next bar
//   {"slot": P, "step": S, "note": 0-11, "octave": 0-2 (down, -, up),
//    "gate": 0-2 (note, tie, rest), "accent": 0/1, "slide": 0/1}   a step of pattern P
//   {"slot": P, "length": 1-64}          the row's number of steps
//   {"slot": P, "tempo": 200-3000}       its tempo, in tenths of a beat per minute
//   {"slot": P, "seed": 0-4294967295}    a new bass line from the seed
//   {"save": P}                          pattern P written to its file
//   {"newpattern": 1}                    a new pattern, in a new file
//   {"clock": 0} / {"clock": 1}          the sequencer on its own clock, or on MIDI
//                                         clock (it stops, and waits for a start)
// The server sends "hello" (the controls and programs, once), "state" (values that
// changed, with the plug-in's display texts), "play" (the pattern and step playing),
// "slots" (the filled sound slots), "pattern" (a pattern's row, from the step editor)
// and "error" (a request refused; nothing changed).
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

struct PanelRequest {
    enum class Kind {
        SetParameter,
        Program,
        StoreSound,
        Transport,
        Pattern,
        // The step editor's, handled by PanelModel::edit.
        EditStep,
        Length,
        Tempo,
        Line,
        Save,
        NewPattern,
        Clock,
    };
    Kind kind = Kind::SetParameter;
    // The parameter, program, sound slot or pattern (the pattern edited, for the editor's).
    std::int32_t index = 0;
    // A parameter's position 0-127; the step edited; 1 start, 0 stop; 1 MIDI clock, 0
    // the internal one.
    std::int32_t position = 0;
    // Steps for Length, tenths of a beat per minute for Tempo, the seed for Line.
    std::uint32_t value = 0;
    // EditStep: note 0-11, octave 0-2 (down, none, up), gate 0-2 (note, tie, rest).
    std::int32_t note = 0, octave = 1, gate = 0;
    bool accent = false, slide = false;
};

// What the step editor answers: refused with a reason, or done, with the pattern's new
// "pattern" message for every page (none when the rows come through patternRevision).
struct EditOutcome {
    bool ok = false;
    std::string error;
    std::string message;
};

// What the page shows, described once before the server starts. The functions are called
// on the server thread: `display` gives a parameter's current text as the plug-in shows
// it; the others are empty when the box has no sound slots or no sequencer.
struct PanelModel {
    std::vector<ControlInfo> controls; // by parameter index
    std::vector<std::string> programs;
    std::function<std::string(std::int32_t index)> display;
    // Sound slots: how many, and whether slot K (from 1) holds a sound.
    int soundSlots = 0;
    std::function<bool(int slot)> slotFilled;
    // The step editor: how many patterns there are, a pattern's "pattern" message, and
    // the edits (a request of an editor kind, its numbers already in range).
    std::function<std::int32_t()> patternCount;
    std::function<std::string(std::int32_t pattern)> describePattern;
    std::function<EditOutcome(const PanelRequest&)> edit;
    // Counts the rows changed other than by an edit (a file changed on disk, the clock
    // switched): on a change every page is sent the playing pattern's row again.
    std::function<std::uint64_t()> patternRevision;
};

struct ParsedRequest {
    bool ok = false;
    PanelRequest request;
    std::string error; // why not, for the error reply
};

constexpr std::size_t kMaxRequestText = 256;

// Anything but one of the forms above, with numbers in range for `model` and a control
// the page may move, is refused with a reason.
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
std::string playMessage(std::int32_t pattern, std::int32_t step, std::int32_t patterns);
std::string slotsMessage(const std::vector<int>& filled);

} // namespace panel
