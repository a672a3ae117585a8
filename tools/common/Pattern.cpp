// Step-pattern parser and scheduler.
#include "tools/common/Pattern.h"

#include "tools/common/InputError.h"
#include "tools/common/Printable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tools {
namespace {

constexpr std::size_t kMaxSteps = 1000000; // about 35 hours of sixteenths at 120 bpm
// Parameter changes a pattern may expand to: set lines are copied by every repeat, and
// a small file could otherwise ask for more than the memory holds.
constexpr std::size_t kMaxSets = 1000000;
constexpr double kSlideOverlap = 0.2; // of the next step: well above the 5 ms that
                                      // instruments treat as a sloppy legato

struct Token {
    std::string text;
    int column = 0;
};

struct Settings {
    double tempoBpm = 120.0;
    int stepsPerBar = 16;
    double gatePercent = 50.0;

    // Steps per bar 16 makes a step a sixteenth note.
    double stepSec() const { return stepSeconds(tempoBpm, stepsPerBar); }
};

class Parser {
  public:
    Parser(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        // The message quotes the file's own bytes: made safe to show, NUL included.
        throw InputError(name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         printable(what));
    }

    Pattern parse(const std::string& text) {
        // Editors on some systems start a UTF-8 file with a byte-order mark: not text.
        std::size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        int line = 0;
        while (begin <= text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            ++line;
            parseLine(text.substr(begin, end - begin), line);
            begin = end + 1;
        }
        if (pattern_.steps.empty()) fail(line, 1, "the pattern has no steps");
        expandWholeRepeat();
        checkTies();
        return std::move(pattern_);
    }

  private:
    // A '#' at the start of a word begins a comment; inside a word it is a sharp.
    static std::size_t commentStart(const std::string& line) {
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
                return i;
        return line.size();
    }

    static std::vector<Token> split(const std::string& line) {
        std::vector<Token> tokens;
        const std::size_t end = commentStart(line);
        std::size_t i = 0;
        while (i < end) {
            if (std::isspace(static_cast<unsigned char>(line[i]))) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < end && !std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
            tokens.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
        }
        return tokens;
    }

    void parseLine(std::string text, int line) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::vector<Token> tokens = split(text);
        if (tokens.empty()) return;
        const std::string& word = tokens[0].text;
        if (word == "tempo") {
            settings_.tempoBpm = number(tokens, line, 20.0, 300.0, "beats per minute");
        } else if (word == "steps") {
            settings_.stepsPerBar = static_cast<int>(integer(tokens, line, 1, 64, "steps per bar"));
        } else if (word == "gate") {
            settings_.gatePercent = number(tokens, line, 25.0, 100.0, "percent of a step");
        } else if (word == "repeat") {
            if (repeatLine_ != 0)
                fail(line, tokens[0].column,
                     "repeat is already given on line " + std::to_string(repeatLine_));
            repeatLine_ = line;
            wholeRepeat_ = integer(tokens, line, 1, 10000, "times");
        } else if (word == "set") {
            parseSet(text, tokens, line);
        } else {
            parseSteps(tokens, line);
        }
    }

    // "set NAME TEXT...": the text is the rest of the line, as typed into a host.
    void parseSet(const std::string& text, const std::vector<Token>& tokens, int line) {
        if (tokens.size() < 3)
            fail(line, tokens[0].column, "set needs a parameter and a value, as in: set cutoff 40");
        const std::size_t valueStart = static_cast<std::size_t>(tokens[2].column - 1);
        std::size_t valueEnd = commentStart(text);
        while (valueEnd > valueStart &&
               std::isspace(static_cast<unsigned char>(text[valueEnd - 1])))
            --valueEnd;
        pattern_.sets.push_back({pattern_.steps.size(), tokens[1].text,
                                 text.substr(valueStart, valueEnd - valueStart), line});
    }

    double number(const std::vector<Token>& tokens, int line, double low, double high,
                  const char* unit) const {
        const std::string& word = tokens[0].text;
        if (tokens.size() != 2) fail(line, tokens[0].column, word + " needs one number");
        const Token& value = tokens[1];
        char* end = nullptr;
        const double result = std::strtod(value.text.c_str(), &end);
        if (end == value.text.c_str() || *end != '\0' || !std::isfinite(result))
            fail(line, value.column, word + " '" + value.text + "' is not a number");
        if (result < low || result > high)
            fail(line, value.column,
                 word + " " + value.text + " is outside " + trimmed(low) + " to " + trimmed(high) +
                     " " + unit);
        return result;
    }

    long integer(const std::vector<Token>& tokens, int line, long low, long high,
                 const char* unit) const {
        const double value = number(tokens, line, double(low), double(high), unit);
        if (value != std::floor(value))
            fail(line, tokens[1].column, tokens[0].text + " needs a whole number");
        return static_cast<long>(value);
    }

    static std::string trimmed(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }

    void parseSteps(const std::vector<Token>& tokens, int line) {
        const std::size_t first = pattern_.steps.size();
        long times = 1;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.text == "|") continue; // a bar line, for the reader's eye only
            if (token.text[0] == '*') {
                if (i + 1 != tokens.size())
                    fail(line, token.column,
                         "a line repeat '" + token.text + "' must end the line");
                if (pattern_.steps.size() == first)
                    fail(line, token.column, "a line repeat needs steps before it");
                char* end = nullptr;
                times = std::strtol(token.text.c_str() + 1, &end, 10);
                if (token.text.size() < 2 || *end != '\0' || times < 1 || times > 10000)
                    fail(line, token.column,
                         "line repeat '" + token.text +
                             "' needs a count from 1 to 10000, as in *2");
                continue;
            }
            pattern_.steps.push_back(parseStep(token, line, i == 0));
        }
        const std::vector<PatternStep> once(pattern_.steps.begin() + long(first),
                                            pattern_.steps.end());
        if (pattern_.steps.size() + once.size() * std::size_t(times - 1) > kMaxSteps)
            fail(line, tokens.back().column,
                 "the pattern grows past " + std::to_string(kMaxSteps) + " steps");
        for (long copy = 1; copy < times; ++copy)
            pattern_.steps.insert(pattern_.steps.end(), once.begin(), once.end());
    }

    PatternStep parseStep(const Token& token, int line, bool firstOnLine) const {
        PatternStep step;
        step.lengthSec = settings_.stepSec();
        step.gate = settings_.gatePercent / 100.0;
        step.stepsPerBar = settings_.stepsPerBar;
        step.line = line;
        step.column = token.column;

        const std::string& text = token.text;
        const std::size_t colon = text.find(':');
        const std::string body = text.substr(0, colon);
        if (body == "." || body == "-") {
            step.kind = body == "." ? PatternStep::Kind::Rest : PatternStep::Kind::Tie;
            if (colon != std::string::npos)
                fail(line, token.column + int(colon),
                     std::string(body == "." ? "a rest" : "a tie") + " takes no flags ('" + text +
                         "')");
            return step;
        }

        step.kind = PatternStep::Kind::Note;
        step.note = noteNumber(body, line, token.column, firstOnLine);
        if (colon != std::string::npos) {
            if (colon + 1 == text.size())
                fail(line, token.column + int(colon), "no flags after ':' in '" + text + "'");
            for (std::size_t k = colon + 1; k < text.size(); ++k) {
                const char flag =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
                bool* target = flag == 'A' ? &step.accent : flag == 'S' ? &step.slide : nullptr;
                const int column = token.column + int(k);
                if (target == nullptr)
                    fail(line, column,
                         "unknown flag '" + std::string(1, text[k]) + "' in '" + text +
                             "' (A accents, S slides)");
                if (*target)
                    fail(line, column,
                         "flag '" + std::string(1, flag) + "' given twice in '" + text + "'");
                *target = true;
            }
        }
        return step;
    }

    // Scientific pitch: C4 is middle C, MIDI note 60; octaves run from -1 to 9.
    int noteNumber(const std::string& body, int line, int column, bool firstOnLine) const {
        static const int kPitchClass[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
        if (letter < 'A' || letter > 'G') {
            if (firstOnLine && body.size() > 2 && std::isalpha(static_cast<unsigned char>(body[1])))
                fail(line, column,
                     "unknown directive '" + body + "' (tempo, steps, gate, repeat or set)");
            fail(line, column, "unknown note '" + body + "'");
        }
        std::size_t pos = 1;
        int semitone = kPitchClass[letter - 'A'];
        if (pos < body.size() && (body[pos] == '#' || body[pos] == 'b')) {
            semitone += body[pos] == '#' ? 1 : -1;
            ++pos;
        }
        const std::size_t octaveAt = pos;
        if (pos < body.size() && body[pos] == '-') ++pos;
        const std::size_t digitsAt = pos;
        while (pos < body.size() && std::isdigit(static_cast<unsigned char>(body[pos])))
            ++pos;
        if (pos == digitsAt) {
            if (pos == body.size())
                fail(line, column,
                     "note '" + body + "' needs an octave, as in " + body.substr(0, octaveAt) +
                         "2");
            fail(line, column, "unknown note '" + body + "'");
        }
        if (pos != body.size() || pos - digitsAt > 2)
            fail(line, column, "unknown note '" + body + "'");
        const int octave = std::atoi(body.c_str() + octaveAt);
        const int note = (octave + 1) * 12 + semitone;
        if (note < 0 || note > 127)
            fail(line, column, "note '" + body + "' is outside the MIDI range C-1 to G9");
        return note;
    }

    void expandWholeRepeat() {
        if (wholeRepeat_ <= 1) return;
        const std::vector<PatternStep> steps = pattern_.steps;
        const std::vector<PatternSet> sets = pattern_.sets;
        if (steps.size() * std::size_t(wholeRepeat_) > kMaxSteps)
            fail(repeatLine_, 1, "the pattern grows past " + std::to_string(kMaxSteps) + " steps");
        if (sets.size() * std::size_t(wholeRepeat_) > kMaxSets)
            fail(repeatLine_, 1,
                 "the pattern's set lines grow past " + std::to_string(kMaxSets) + " changes");
        for (long copy = 1; copy < wholeRepeat_; ++copy) {
            pattern_.steps.insert(pattern_.steps.end(), steps.begin(), steps.end());
            for (PatternSet set : sets) {
                set.beforeStep += steps.size() * std::size_t(copy);
                pattern_.sets.push_back(set);
            }
        }
    }

    void checkTies() const {
        bool sounding = false;
        for (const PatternStep& step : pattern_.steps) {
            if (step.kind == PatternStep::Kind::Tie && !sounding)
                fail(step.line, step.column, "tie '-' has no note before it to hold");
            if (step.kind != PatternStep::Kind::Tie)
                sounding = step.kind == PatternStep::Kind::Note;
        }
    }

    const std::string& name_;
    Settings settings_;
    Pattern pattern_;
    long wholeRepeat_ = 1;
    int repeatLine_ = 0;
};

} // namespace

Pattern parsePattern(const std::string& name, const std::string& text) {
    return Parser(name).parse(text);
}

Performance schedulePattern(const Pattern& pattern, const std::string& name) {
    using Kind = PatternStep::Kind;
    const std::vector<PatternStep>& steps = pattern.steps;
    Performance out;
    std::vector<double> startSec(steps.size() + 1, 0.0);
    for (std::size_t i = 0; i < steps.size(); ++i)
        startSec[i + 1] = startSec[i] + steps[i].lengthSec;

    std::size_t i = 0;
    while (i < steps.size()) {
        const PatternStep& first = steps[i];
        if (first.kind != Kind::Note) {
            if (first.kind == Kind::Tie)
                throw InputError(name + ":" + std::to_string(first.line) + ":" +
                                 std::to_string(first.column) +
                                 ": tie '-' has no note before it to hold");
            ++i;
            continue;
        }
        // Gather the steps this note lasts over: its ties, and any same-pitch note it
        // slides into (which carries the slide on from there).
        bool slide = first.slide;
        std::size_t last = i;
        std::size_t next = i + 1;
        while (next < steps.size()) {
            const PatternStep& s = steps[next];
            const bool tie = s.kind == Kind::Tie;
            const bool samePitchSlide = slide && s.kind == Kind::Note && s.note == first.note;
            if (!tie && !samePitchSlide) break;
            if (samePitchSlide) slide = s.slide;
            last = next++;
        }
        const std::uint8_t note = static_cast<std::uint8_t>(first.note);
        const std::uint8_t velocity =
            static_cast<std::uint8_t>(first.accent ? kAccentVelocity : kPlainVelocity);
        out.midi.push_back({startSec[i], 0x90, note, velocity});

        double offSec;
        if (slide && next < steps.size() && steps[next].kind == Kind::Note)
            offSec = startSec[next] + kSlideOverlap * steps[next].lengthSec;
        else if (slide)
            offSec = startSec[last + 1];
        else
            offSec = startSec[last] + steps[last].gate * steps[last].lengthSec;
        out.midi.push_back({offSec, 0x80, note, 0});
        i = next;
    }
    std::stable_sort(out.midi.begin(), out.midi.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.timeSec < b.timeSec; });

    for (const PatternSet& set : pattern.sets)
        out.params.push_back({startSec[std::min(set.beforeStep, steps.size())], set.param, set.text,
                              name + ":" + std::to_string(set.line)});
    out.lengthSec = startSec.back();
    return out;
}

} // namespace tools
