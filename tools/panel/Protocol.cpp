// A strict reader for the page's message forms, and the server's message writers.
#include "tools/panel/Protocol.h"

#include <cstdio>
#include <initializer_list>

namespace panel {
namespace {

// Reads {"key": digits, ...} with at most a few members; nothing nested, no strings as
// values, no signs, fractions or exponents.
class FlatObjectReader {
  public:
    explicit FlatObjectReader(std::string_view text) : text_(text) {}

    struct Member {
        std::string key;
        std::int64_t number;
    };

    // Appends one Member per name-value pair and returns true only when the whole text is a single
    // object; for example, {"set": 3, "to": 64} yields the members set=3 and to=64. On failure,
    // error holds the reason, and members may already hold the pairs read before the fault.
    bool read(std::vector<Member>& members, std::string& error) {
        skipSpace();
        if (!take('{')) return fail(error, "not a JSON object");
        skipSpace();
        if (take('}')) return finish(error);
        for (;;) {
            // Checked before each pair, so a ninth member is refused and at most eight are ever
            // kept.
            if (members.size() == 8) return fail(error, "too many members");
            Member member;
            skipSpace();
            if (!readKey(member.key)) return fail(error, "a member's name is not a plain string");
            skipSpace();
            if (!take(':')) return fail(error, "':' missing");
            skipSpace();
            if (!readNumber(member.number))
                return fail(error, "'" + member.key + "' is not a whole number 0 to 4294967295");
            // Names must be unique, which later lets parseRequest treat a count match plus
            // presence of each name as an exact match.
            for (const Member& other : members)
                if (other.key == member.key) return fail(error, "'" + member.key + "' twice");
            members.push_back(member);
            skipSpace();
            if (take('}')) return finish(error);
            if (!take(',')) return fail(error, "',' or '}' missing");
        }
    }

  private:
    static bool fail(std::string& error, const std::string& why) {
        error = why;
        return false;
    }
    bool finish(std::string& error) {
        skipSpace();
        // Only whitespace may follow the closing brace, so "{}x" and two objects in a row are
        // refused.
        return at_ == text_.size() ? true : fail(error, "text after the object");
    }
    void skipSpace() {
        // Only these four characters count as space; any other byte at this point fails the next
        // take or read.
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // A name is 1 to 16 lowercase ASCII letters in quotes, with no escapes: "Set", "a_b" and ""
    // all fail. The length test runs before appending, so the seventeenth letter is the one
    // refused.
    bool readKey(std::string& key) {
        if (!take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_++];
            if (!(c >= 'a' && c <= 'z') || key.size() == 16) return false;
            key += c;
        }
        return take('"') && !key.empty();
    }
    // Up to a seed's 32 bits.
    bool readNumber(std::int64_t& number) {
        std::size_t digits = 0;
        number = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            // The eleventh digit is refused before it is added, so number stays below 10^10 and
            // the int64 cannot overflow. Leading zeros count as digits, so "00000000001" fails.
            if (++digits > 10) return false;
            number = number * 10 + (text_[at_++] - '0');
        }
        // There is no sign, so the result is never negative; 4294967296 has ten digits but fails
        // the 0xFFFFFFFF bound.
        return digits > 0 && number <= 0xFFFFFFFFll;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Sets only the reason; the caller returns it before ok is set to true.
ParsedRequest refuse(std::string why) {
    ParsedRequest result;
    result.error = std::move(why);
    return result;
}

} // namespace

// Checks the length first, then reads the flat object, and then picks the request kind from the
// exact set of member names. Only the chosen form's values are range-checked against the model.
ParsedRequest parseRequest(std::string_view text, const PanelModel& model) {
    if (text.size() > kMaxRequestText) return refuse("message too long");
    std::vector<FlatObjectReader::Member> members;
    std::string error;
    if (!FlatObjectReader(text).read(members, error)) return refuse(error);

    const auto find = [&](const char* key) -> const FlatObjectReader::Member* {
        for (const auto& m : members)
            if (m.key == key) return &m;
        return nullptr;
    };
    // Exactly these members, no others.
    const auto is = [&](std::initializer_list<const char*> keys) {
        if (members.size() != keys.size()) return false;
        for (const char* key : keys)
            if (find(key) == nullptr) return false;
        return true;
    };
    // Dereferences without a check, so it may only be called for names that the matched form
    // guarantees are present.
    const auto number = [&](const char* key) { return find(key)->number; };
    const auto outside = [&](const char* key, std::int64_t low, std::int64_t high) {
        return number(key) < low || number(key) > high;
    };
    const auto range = [](const char* key, std::int64_t low, std::int64_t high) {
        return refuse("'" + std::string(key) + "' is outside " + std::to_string(low) + " to " +
                      std::to_string(high));
    };
    const std::int64_t programs = std::int64_t(model.programs.size());
    // An unset patternCount counts as zero patterns, which refuses every pattern form below.
    const std::int64_t patterns = model.patternCount ? model.patternCount() : 0;

    using Kind = PanelRequest::Kind;
    ParsedRequest result;
    PanelRequest& r = result.request;
    if (is({"set", "to"})) {
        const std::int64_t set = number("set");
        // Numbers are never negative, so only the upper bound needs checking.
        if (set >= std::int64_t(model.controls.size()))
            return refuse("no parameter " + std::to_string(set));
        if (model.controls[std::size_t(set)].kind == ControlInfo::Kind::Light)
            return refuse("parameter " + std::to_string(set) + " is a light");
        if (outside("to", 0, 127)) return range("to", 0, 127);
        r.kind = Kind::SetParameter;
        r.index = std::int32_t(set);
        r.position = std::int32_t(number("to"));
    } else if (is({"program"})) {
        const std::int64_t program = number("program");
        // Program numbers run through the built-in programs and then the sound slots, numbered
        // from 1. With 4 programs and 8 slots, program 3 gives slot 0, a built-in program; program
        // 4 gives slot 1; program 11 gives slot 8; and program 12 is refused.
        const std::int64_t slot = program - programs + 1;
        if (program >= programs + model.soundSlots)
            return refuse("no program " + std::to_string(program));
        // A slot counts as empty when the model gives no slotFilled function.
        if (slot >= 1 && !(model.slotFilled && model.slotFilled(int(slot))))
            return refuse("sound slot " + std::to_string(slot) + " is empty");
        r.kind = Kind::Program;
        r.index = std::int32_t(program);
    } else if (is({"store"})) {
        // Store targets are slot numbers 1 to soundSlots, not program numbers.
        if (model.soundSlots == 0) return refuse("no sound slots: the box has no state file");
        if (outside("store", 1, model.soundSlots)) return range("store", 1, model.soundSlots);
        r.kind = Kind::StoreSound;
        r.index = std::int32_t(number("store"));
    } else if (is({"start"}) || is({"pattern"}) || is({"save"}) || is({"newpattern"}) ||
               is({"clock"}) || find("slot") != nullptr) {
        if (patterns == 0) return refuse("no patterns: the box plays none (--pattern)");
        // Picks the member holding a pattern index, checking "slot" first; the start, clock and
        // newpattern forms have none and use index 0.
        const char* which = find("slot")      ? "slot"
                            : find("pattern") ? "pattern"
                            : find("save")    ? "save"
                                              : nullptr;
        if (which != nullptr && outside(which, 0, patterns - 1))
            return range(which, 0, patterns - 1);
        r.index = which != nullptr ? std::int32_t(number(which)) : 0;
        if (is({"start"})) {
            if (outside("start", 0, 1)) return range("start", 0, 1);
            r.kind = Kind::Transport;
            r.position = std::int32_t(number("start"));
        } else if (is({"pattern"})) {
            r.kind = Kind::Pattern;
        } else if (is({"save"})) {
            r.kind = Kind::Save;
        } else if (is({"clock"})) {
            if (outside("clock", 0, 1)) return range("clock", 0, 1);
            r.kind = Kind::Clock;
            r.position = std::int32_t(number("clock"));
        } else if (is({"newpattern"})) {
            // "newpattern" carries no choice, and only the value 1 is accepted.
            if (number("newpattern") != 1) return range("newpattern", 1, 1);
            r.kind = Kind::NewPattern;
        } else if (is({"slot", "step", "note", "octave", "gate", "accent", "slide"})) {
            // The slot was already checked above against the pattern count; each bound here is
            // inclusive from 0.
            static const struct {
                const char* key;
                std::int64_t high;
            } bounds[] = {{"step", 63}, {"note", 11},  {"octave", 2},
                          {"gate", 2},  {"accent", 1}, {"slide", 1}};
            for (const auto& b : bounds)
                if (outside(b.key, 0, b.high)) return range(b.key, 0, b.high);
            r.kind = Kind::EditStep;
            r.position = std::int32_t(number("step"));
            r.note = std::int32_t(number("note"));
            r.octave = std::int32_t(number("octave"));
            r.gate = std::int32_t(number("gate"));
            r.accent = number("accent") == 1;
            r.slide = number("slide") == 1;
        } else if (is({"slot", "length"})) {
            if (outside("length", 1, 64)) return range("length", 1, 64);
            r.kind = Kind::Length;
            r.value = std::uint32_t(number("length"));
        } else if (is({"slot", "tempo"})) {
            if (outside("tempo", 200, 3000)) return range("tempo", 200, 3000);
            r.kind = Kind::Tempo;
            r.value = std::uint32_t(number("tempo"));
        } else if (is({"slot", "seed"})) {
            r.kind = Kind::Line;
            r.value = std::uint32_t(number("seed"));
        } else {
            return refuse("a step edit needs slot, step, note, octave, gate, accent and slide");
        }
    } else {
        return refuse("expected {\"set\": N, \"to\": N}, {\"program\": N} or another form "
                      "the panel sends");
    }
    result.ok = true;
    return result;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c; // UTF-8 passes through
        }
    }
    return out + "\"";
}

std::string helloMessage(const PanelModel& model) {
    // Indexed by the Kind's integer value, so this order has to follow the enum's order.
    static const char* const kinds[] = {"knob", "choice", "light", "theme"};
    std::string out = "{\"type\":\"hello\",\"controls\":[";
    for (std::size_t i = 0; i < model.controls.size(); ++i) {
        const ControlInfo& c = model.controls[i];
        if (i > 0) out += ',';
        // Each control goes out as an object with its index, escaped name and unit, kind name,
        // choice labels and "at" positions.
        out += "{\"index\":" + std::to_string(i) + ",\"name\":" + jsonString(c.name) +
               ",\"unit\":" + jsonString(c.unit) + ",\"kind\":\"" + kinds[int(c.kind)] +
               "\",\"choices\":[";
        for (std::size_t k = 0; k < c.choices.size(); ++k)
            out += (k > 0 ? "," : "") + jsonString(c.choices[k]);
        out += "],\"at\":[";
        for (std::size_t k = 0; k < c.positions.size(); ++k)
            out += (k > 0 ? "," : "") + std::to_string(c.positions[k]);
        out += "]}";
    }
    out += "],\"programs\":[";
    for (std::size_t i = 0; i < model.programs.size(); ++i)
        out += (i > 0 ? "," : "") + jsonString(model.programs[i]);
    // "editor" is true only when the model's edit member tests true.
    return out + "],\"soundSlots\":" + std::to_string(model.soundSlots) +
           ",\"editor\":" + (model.edit ? "true" : "false") + "}";
}

std::string errorMessage(std::string_view reason) {
    return "{\"type\":\"error\",\"message\":" + jsonString(reason) + "}";
}

std::string stateMessage(const std::vector<ValueUpdate>& values, std::int32_t program) {
    std::string out =
        "{\"type\":\"state\",\"program\":" + std::to_string(program) + ",\"values\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        // Six significant digits, so 0.1234567 is written as 0.123457.
        std::snprintf(number, sizeof number, "%.6g", double(values[i].value));
        // Each value is a three-element array of index, number and escaped display text.
        out += (i > 0 ? ",[" : "[") + std::to_string(values[i].index) + "," + number + "," +
               jsonString(values[i].text) + "]";
    }
    return out + "]}";
}

// Reports the playing pattern and step together with the current pattern count.
std::string playMessage(std::int32_t pattern, std::int32_t step, std::int32_t patterns) {
    return "{\"type\":\"play\",\"pattern\":" + std::to_string(pattern) +
           ",\"step\":" + std::to_string(step) + ",\"patterns\":" + std::to_string(patterns) + "}";
}

// The filled list is written as given, with no sorting or check for duplicates.
std::string slotsMessage(const std::vector<int>& filled) {
    std::string out = "{\"type\":\"slots\",\"filled\":[";
    for (std::size_t i = 0; i < filled.size(); ++i)
        out += (i > 0 ? "," : "") + std::to_string(filled[i]);
    return out + "]}";
}

} // namespace panel
