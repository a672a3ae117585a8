// Step-pattern parser, and the walk through what a pattern expands to.
#include "tools/common/Pattern.h"

#include "tools/common/InputError.h"
#include "tools/common/Printable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tools {
namespace {

// What a pattern written out may hold: set lines are copied by every repeat, and a small
// file could otherwise ask for more than the memory holds.
constexpr std::size_t kMaxSteps = 1000000; // about 35 hours of sixteenths at 120 bpm
// Set lines are copied once per pass of the repeat, so their total is capped separately from
// steps.
constexpr std::size_t kMaxSets = 1000000;

struct Token {
    std::string text;
    // One-based position of the token's first byte in its line, used in error messages.
    int column = 0;
};

// The defaults apply until a tempo, steps or gate line changes them. Each change affects only the
// step lines that follow it.
struct Settings {
    double tempoBpm = 120.0;
    int stepsPerBar = 16;
    double gatePercent = 50.0;

    // Steps per bar 16 makes a step a sixteenth note.
    double stepSec() const { return stepSeconds(tempoBpm, stepsPerBar); }
};

class Parser {
  public:
    // name_ is kept as a reference, so the name must outlive the Parser; the temporary Parser in
    // parseWrittenPattern meets that.
    Parser(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        // The message quotes the file's own bytes: made safe to show, NUL included.
        throw InputError(name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         printable(what));
    }

    // Lines are split on '\n'. Testing begin <= size still parses a last line with no newline, and
    // a trailing newline yields an empty line that parseLine skips. Ties are checked only after
    // the whole file is read, because a repeat line may come after the steps it repeats.
    WrittenPattern parse(const std::string& text) {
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
        // A file holding only settings, set lines or comments ends here, and the error is reported
        // at its last line.
        if (pattern_.lines.empty()) fail(line, 1, "the pattern has no steps");
        checkTies();
        return std::move(pattern_);
    }

  private:
    // A '#' at the start of a word begins a comment; inside a word it is a sharp.
    static std::size_t commentStart(const std::string& line) {
        // For example, "C#4" stays a note, while "# text" or "C4 #text" starts a comment at the
        // '#'.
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
        // Dropping a trailing carriage return lets files with CRLF line ends parse like LF ones.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::vector<Token> tokens = split(text);
        if (tokens.empty()) return;
        // Any first word that is not a directive makes the whole line a step line. A misspelt
        // directive is therefore reported by noteNumber.
        const std::string& word = tokens[0].text;
        if (word == "tempo") {
            settings_.tempoBpm = number(tokens, line, 20.0, 300.0, "beats per minute");
        } else if (word == "steps") {
            settings_.stepsPerBar = static_cast<int>(integer(tokens, line, 1, 64, "steps per bar"));
        } else if (word == "gate") {
            settings_.gatePercent = number(tokens, line, 25.0, 100.0, "percent of a step");
        } else if (word == "repeat") {
            // Only one repeat line is allowed; the error names the line where it was first given.
            if (pattern_.repeatLine != 0)
                fail(line, tokens[0].column,
                     "repeat is already given on line " + std::to_string(pattern_.repeatLine));
            pattern_.repeatLine = line;
            pattern_.repeat = integer(tokens, line, 1, 10000, "times");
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
        // The value starts at the third token and runs to the comment, so the spacing inside it is
        // kept verbatim. For example, "set cutoff  40  Hz # x" gives "40  Hz".
        const std::size_t valueStart = static_cast<std::size_t>(tokens[2].column - 1);
        std::size_t valueEnd = commentStart(text);
        while (valueEnd > valueStart &&
               std::isspace(static_cast<unsigned char>(text[valueEnd - 1])))
            --valueEnd;
        pattern_.sets.push_back(
            {0, tokens[1].text, text.substr(valueStart, valueEnd - valueStart), line});
    }

    // Exactly one argument is accepted, and strtod must consume all of it. Infinities and NaN are
    // rejected, and both bounds are inclusive.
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
        // The range check happens in number first, so the cast to long cannot overflow. A value
        // like "2.0" is accepted, but "1.5" is refused.
        const double value = number(tokens, line, double(low), double(high), unit);
        if (value != std::floor(value))
            fail(line, tokens[1].column, tokens[0].text + " needs a whole number");
        return static_cast<long>(value);
    }

    static std::string trimmed(double value) {
        // std::to_string prints six decimals, so 20.0 becomes "20.000000", then "20.", then "20".
        // A value of 0.5 becomes "0.5".
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }

    void parseSteps(const std::vector<Token>& tokens, int line) {
        PatternLine written;
        // The record keeps the index of the line's first step and the count of set lines before
        // it. The walk uses that count to play those sets before this line.
        written.firstStep = pattern_.steps.size();
        written.setsBefore = static_cast<std::uint32_t>(pattern_.sets.size());
        written.lastColumn = tokens.back().column;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.text == "|") continue; // a bar line, for the reader's eye only
            // A "*N" token must end the line and follow at least one step. A lone "*" fails the
            // size test, and "*2x" fails the end test.
            if (token.text[0] == '*') {
                if (i + 1 != tokens.size())
                    fail(line, token.column,
                         "a line repeat '" + token.text + "' must end the line");
                if (written.stepCount == 0)
                    fail(line, token.column, "a line repeat needs steps before it");
                char* end = nullptr;
                const long times = std::strtol(token.text.c_str() + 1, &end, 10);
                if (token.text.size() < 2 || *end != '\0' || times < 1 || times > 10000)
                    fail(line, token.column,
                         "line repeat '" + token.text +
                             "' needs a count from 1 to 10000, as in *2");
                written.times = static_cast<std::int32_t>(times);
                continue;
            }
            pattern_.steps.push_back(parseStep(token, line, i == 0));
            ++written.stepCount;
        }
        // A line holding only bar lines adds nothing.
        if (written.stepCount == 0) return;
        const PatternTiming timing{settings_.stepSec(), settings_.gatePercent / 100.0,
                                   settings_.stepsPerBar};
        const std::vector<PatternTiming>& timings = pattern_.timings;
        // A new timing is stored only when it differs from the last one. Lines under unchanged
        // settings share one index, which the merge test below compares.
        if (timings.empty() || timings.back().lengthSec != timing.lengthSec ||
            timings.back().gate != timing.gate || timings.back().stepsPerBar != timing.stepsPerBar)
            pattern_.timings.push_back(timing);
        // timings refers to pattern_.timings, so its size already includes any timing just pushed.
        written.timing = static_cast<std::uint32_t>(timings.size() - 1);
        // Consecutive lines are merged into one run when both are played once, share a timing and
        // have no set line between them. The previous line must also end in a step: writeOut
        // reports a step's own column for every line of a run but the last, and that column marks
        // the line's end only when no "|" follows it.
        if (!pattern_.lines.empty()) {
            PatternLine& run = pattern_.lines.back();
            const bool endsWithStep =
                run.lastColumn == pattern_.steps[run.firstStep + run.stepCount - 1].column;
            if (run.times == 1 && written.times == 1 && run.timing == written.timing &&
                run.setsBefore == written.setsBefore && endsWithStep) {
                run.stepCount += written.stepCount;
                run.lastColumn = written.lastColumn;
                return;
            }
        }
        pattern_.lines.push_back(written);
    }

    WrittenStep parseStep(const Token& token, int line, bool firstOnLine) const {
        WrittenStep step;
        step.line = line;
        step.column = token.column;

        const std::string& text = token.text;
        const std::size_t colon = text.find(':');
        const std::string body = text.substr(0, colon);
        // The text before the first ':' is the step itself, and anything after it is flags. A rest
        // or tie with a colon is refused at the colon's column.
        if (body == "." || body == "-") {
            step.kind = body == "." ? PatternStep::Kind::Rest : PatternStep::Kind::Tie;
            if (colon != std::string::npos)
                fail(line, token.column + int(colon),
                     std::string(body == "." ? "a rest" : "a tie") + " takes no flags ('" + text +
                         "')");
            return step;
        }

        step.kind = PatternStep::Kind::Note;
        // noteNumber returns only 0 to 127, so the narrowing cast keeps the value.
        step.note = static_cast<std::uint8_t>(noteNumber(body, line, token.column, firstOnLine));
        if (colon != std::string::npos) {
            if (colon + 1 == text.size())
                fail(line, token.column + int(colon), "no flags after ':' in '" + text + "'");
            for (std::size_t k = colon + 1; k < text.size(); ++k) {
                // Flags are case-insensitive. Each of A and S may appear once, and the pointer
                // selects the field to set.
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
        // The table is indexed from 'A', with C as 0. For example, "C#4" gives 0 + 1 = 1 and (4 +
        // 1) * 12 + 1 = 61, while "G9" gives 10 * 12 + 7 = 127.
        static const int kPitchClass[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
        if (letter < 'A' || letter > 'G') {
            // A first word of three or more characters with a letter second, such as "velocity",
            // is reported as an unknown directive rather than a note.
            if (firstOnLine && body.size() > 2 && std::isalpha(static_cast<unsigned char>(body[1])))
                fail(line, column,
                     "unknown directive '" + body + "' (tempo, steps, gate, repeat or set)");
            fail(line, column, "unknown note '" + body + "'");
        }
        std::size_t pos = 1;
        int semitone = kPitchClass[letter - 'A'];
        // Only a lowercase 'b' is a flat, because the letter itself has already been upper-cased.
        // So "Bb2" is B flat and "bb2" is the same.
        if (pos < body.size() && (body[pos] == '#' || body[pos] == 'b')) {
            semitone += body[pos] == '#' ? 1 : -1;
            ++pos;
        }
        const std::size_t octaveAt = pos;
        if (pos < body.size() && body[pos] == '-') ++pos;
        const std::size_t digitsAt = pos;
        while (pos < body.size() && std::isdigit(static_cast<unsigned char>(body[pos])))
            ++pos;
        // With no digits, a note that ends there, such as "C#", gets a suggested octave ("C#2").
        // Any other text gets a plain error.
        if (pos == digitsAt) {
            if (pos == body.size())
                fail(line, column,
                     "note '" + body + "' needs an octave, as in " + body.substr(0, octaveAt) +
                         "2");
            fail(line, column, "unknown note '" + body + "'");
        }
        // At most two digits are allowed, so "C100" is refused before atoi.
        if (pos != body.size() || pos - digitsAt > 2)
            fail(line, column, "unknown note '" + body + "'");
        // atoi starts at the optional '-', so "C-1" gives octave -1 and note 0. "Cb-1" gives -1
        // and fails the range check.
        const int octave = std::atoi(body.c_str() + octaveAt);
        const int note = (octave + 1) * 12 + semitone;
        if (note < 0 || note > 127)
            fail(line, column, "note '" + body + "' is outside the MIDI range C-1 to G9");
        return note;
    }

    // A tie needs a note sounding before it, in every repeat: the first copy of a line
    // follows the line before, the others follow the line itself, and a copy starts as the
    // one before it did from the second on. So two copies of each line, in two passes of the
    // file, meet every case, in the order the steps play.
    void checkTies() const {
        bool sounding = false;
        // A tie leaves sounding unchanged, and a rest clears it. Capping passes and copies at two
        // keeps the check short even with a repeat of 10000.
        for (long pass = 0; pass < std::min(pattern_.repeat, 2L); ++pass)
            for (const PatternLine& line : pattern_.lines)
                for (std::int32_t copy = 0; copy < std::min(line.times, 2); ++copy)
                    for (std::size_t i = 0; i < line.stepCount; ++i) {
                        const WrittenStep& step = pattern_.steps[line.firstStep + i];
                        if (step.kind == PatternStep::Kind::Tie && !sounding)
                            fail(step.line, step.column, "tie '-' has no note before it to hold");
                        if (step.kind != PatternStep::Kind::Tie)
                            sounding = step.kind == PatternStep::Kind::Note;
                    }
    }

    const std::string& name_;
    Settings settings_;
    WrittenPattern pattern_;
};

// Unlike Parser::fail, this skips printable, because writeOut's messages hold only the tool's own
// text and counts.
[[noreturn]] void fail(const std::string& name, int line, int column, const std::string& what) {
    throw InputError(name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     what);
}

} // namespace

// The written step is joined with its line's shared timing, which gives the step its length, gate
// and steps per bar.
PatternStep WrittenPattern::step(const PatternLine& line, std::size_t index) const {
    const WrittenStep& written = steps[line.firstStep + index];
    const PatternTiming& timing = timings[line.timing];
    PatternStep step;
    step.kind = written.kind;
    step.note = written.note;
    step.accent = written.accent;
    step.slide = written.slide;
    step.lengthSec = timing.lengthSec;
    step.gate = timing.gate;
    step.stepsPerBar = timing.stepsPerBar;
    step.line = written.line;
    step.column = written.column;
    return step;
}

WrittenPattern parseWrittenPattern(const std::string& name, const std::string& text) {
    return Parser(name).parse(text);
}

// The walk plays every set whose index is below the current line's setsBefore, then each copy of
// the line's steps. After the last line it plays the remaining sets, using sets.size() as the end.
// Each pass resets nextSet_, so set lines replay on every pass.
PatternWalk::Item PatternWalk::next() {
    const std::vector<PatternLine>& lines = pattern_.lines;
    while (pass_ < pattern_.repeat) {
        const std::size_t setsEnd =
            line_ < lines.size() ? lines[line_].setsBefore : pattern_.sets.size();
        if (nextSet_ < setsEnd) {
            setIndex_ = nextSet_++;
            return Item::Set;
        }
        if (line_ == lines.size()) {
            ++pass_;
            line_ = 0;
            nextSet_ = 0;
            continue;
        }
        const PatternLine& line = lines[line_];
        if (index_ < line.stepCount) {
            step_ = pattern_.step(line, index_++);
            return Item::Step;
        }
        index_ = 0;
        // The sets before a line are played once per pass, before its first copy. By the later
        // copies nextSet_ has already reached setsBefore.
        if (++copy_ < line.times) continue;
        copy_ = 0;
        ++line_;
    }
    return Item::End;
}

// Rests and ties count as full steps. Each line adds step length times step count times its line
// repeat, and the sum is multiplied by the file's repeat.
double estimatedLengthSec(const WrittenPattern& pattern) {
    double pass = 0.0;
    for (const PatternLine& line : pattern.lines)
        pass +=
            pattern.timings[line.timing].lengthSec * double(line.stepCount) * double(line.times);
    return pass * double(pattern.repeat);
}

Pattern writeOut(const WrittenPattern& pattern, const std::string& name) {
    // Counted before anything is copied, line by line as the file grows, then the repeat.
    const std::string tooMany = "the pattern grows past " + std::to_string(kMaxSteps) + " steps";
    std::uint64_t stepsPerPass = 0;
    for (const PatternLine& line : pattern.lines) {
        const std::uint64_t before = stepsPerPass;
        // stepsPerPass is at most kMaxSteps before each addition, and times is at most 10000, so
        // the 64-bit sum cannot overflow.
        stepsPerPass += std::uint64_t(line.stepCount) * std::uint64_t(line.times);
        if (stepsPerPass <= kMaxSteps) continue;
        // The line the count passes the cap on, as the file is read line by line: within a
        // run of lines played once, the one holding the first step past it.
        std::size_t last = line.firstStep + line.stepCount - 1;
        // In a run played once, index kMaxSteps - before is the first step past the cap. For
        // example, with before = 999998 it is index 2, the 1000001st step. last then steps back to
        // the final step of that step's file line.
        if (line.times == 1) {
            const std::int32_t at = pattern.steps[line.firstStep + (kMaxSteps - before)].line;
            while (pattern.steps[last].line != at)
                --last;
        }
        // For the run's last line, lastColumn is used, which also covers a trailing "*N" or "|".
        const bool lastLine = last == line.firstStep + line.stepCount - 1;
        fail(name, pattern.steps[last].line,
             lastLine ? line.lastColumn : pattern.steps[last].column, tooMany);
    }
    const std::uint64_t repeat = std::uint64_t(pattern.repeat);
    // Both factors are already bounded, stepsPerPass by kMaxSteps and repeat by 10000, so the
    // product fits in 64 bits.
    if (stepsPerPass * repeat > kMaxSteps) fail(name, pattern.repeatLine, 1, tooMany);
    if (std::uint64_t(pattern.sets.size()) * repeat > kMaxSets)
        fail(name, pattern.repeatLine, 1,
             "the pattern's set lines grow past " + std::to_string(kMaxSets) + " changes");

    Pattern out;
    // The size reserved is exactly the step count the walk will produce.
    out.steps.reserve(std::size_t(stepsPerPass * repeat));
    PatternWalk walk(pattern);
    for (PatternWalk::Item item = walk.next(); item != PatternWalk::Item::End; item = walk.next()) {
        if (item == PatternWalk::Item::Step) {
            out.steps.push_back(walk.step());
        } else {
            out.sets.push_back(pattern.sets[walk.setIndex()]);
            // beforeStep is the number of steps already written, so the set takes effect before
            // the next step.
            out.sets.back().beforeStep = out.steps.size();
        }
    }
    return out;
}

} // namespace tools
