// A strict reader for the page's two message forms, and the server's message writers.
#include "tools/panel/Protocol.h"

#include <cstdio>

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

    bool read(std::vector<Member>& members, std::string& error) {
        skipSpace();
        if (!take('{')) return fail(error, "not a JSON object");
        skipSpace();
        if (take('}')) return finish(error);
        for (;;) {
            if (members.size() == 4) return fail(error, "too many members");
            Member member;
            skipSpace();
            if (!readKey(member.key)) return fail(error, "a member's name is not a plain string");
            skipSpace();
            if (!take(':')) return fail(error, "':' missing");
            skipSpace();
            if (!readNumber(member.number))
                return fail(error, "'" + member.key + "' is not a whole number 0 to 9999");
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
        return at_ == text_.size() ? true : fail(error, "text after the object");
    }
    void skipSpace() {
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
    bool readKey(std::string& key) {
        if (!take('"')) return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_++];
            if (!(c >= 'a' && c <= 'z') || key.size() == 16) return false;
            key += c;
        }
        return take('"') && !key.empty();
    }
    bool readNumber(std::int64_t& number) {
        std::size_t digits = 0;
        number = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            if (++digits > 4) return false;
            number = number * 10 + (text_[at_++] - '0');
        }
        return digits > 0;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

ParsedRequest refuse(std::string why) {
    ParsedRequest result;
    result.error = std::move(why);
    return result;
}

} // namespace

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
    ParsedRequest result;
    if (const auto* set = find("set"); set != nullptr && members.size() == 2) {
        const auto* to = find("to");
        if (to == nullptr) return refuse("'set' needs 'to'");
        if (set->number >= std::int64_t(model.controls.size()))
            return refuse("no parameter " + std::to_string(set->number));
        if (model.controls[std::size_t(set->number)].kind == ControlInfo::Kind::Light)
            return refuse("parameter " + std::to_string(set->number) + " is a light");
        if (to->number > 127) return refuse("'to' is outside 0 to 127");
        result.request = {PanelRequest::Kind::SetParameter, std::int32_t(set->number),
                          std::int32_t(to->number)};
    } else if (const auto* program = find("program"); program != nullptr && members.size() == 1) {
        if (program->number >= std::int64_t(model.programs.size()))
            return refuse("no program " + std::to_string(program->number));
        result.request = {PanelRequest::Kind::Program, std::int32_t(program->number), 0};
    } else {
        return refuse("expected {\"set\": N, \"to\": N} or {\"program\": N}");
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
    static const char* const kinds[] = {"knob", "choice", "light", "theme"};
    std::string out = "{\"type\":\"hello\",\"controls\":[";
    for (std::size_t i = 0; i < model.controls.size(); ++i) {
        const ControlInfo& c = model.controls[i];
        if (i > 0) out += ',';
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
    return out + "]}";
}

std::string errorMessage(std::string_view reason) {
    return "{\"type\":\"error\",\"message\":" + jsonString(reason) + "}";
}

std::string stateMessage(const std::vector<ValueUpdate>& values, std::int32_t program) {
    std::string out =
        "{\"type\":\"state\",\"program\":" + std::to_string(program) + ",\"values\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.6g", double(values[i].value));
        out += (i > 0 ? ",[" : "[") + std::to_string(values[i].index) + "," + number + "," +
               jsonString(values[i].text) + "]";
    }
    return out + "]}";
}

} // namespace panel
