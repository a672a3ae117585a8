// Addressing an instrument's parameters and programs by user-facing names, the same way
// for every plug-in format.
#include "tools/common/Instrument.h"

#include "tools/common/InputError.h"

#include <cctype>
#include <cstdlib>

namespace tools {

// Drops every whitespace byte and lowercases the rest, so "Env Mod" becomes "envmod". Each char
// goes through unsigned char first, because std::isspace and std::tolower take no negative value
// other than EOF.
std::string folded(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// Accepts only when strtol used up the whole text: "12" passes, "12x" fails. The emptiness test is
// needed because on "" strtol also stops at the terminator. A number too large is clamped by
// strtol and still returns true, so the callers' range checks reject it.
bool wholeNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

} // namespace

// Each name and alias is fetched once, since every lookup is a virtual call into the plug-in. The
// order is an exact folded name or alias, then a unique folded beginning of a name, then an index,
// so "3" picks a parameter whose name starts with 3 before index 3.
std::int32_t Instrument::findParameter(const std::string& nameOrIndex, const std::string& where) {
    const std::int32_t count = numParameters();
    std::vector<std::string> names, aliases;
    for (std::int32_t i = 0; i < count; ++i) {
        names.push_back(parameterName(i));
        aliases.push_back(parameterAlias(i));
    }

    const std::string wanted = folded(nameOrIndex);
    for (std::int32_t i = 0; i < count; ++i)
        if (folded(names[std::size_t(i)]) == wanted || folded(aliases[std::size_t(i)]) == wanted)
            return i;
    // Every name begins with the empty string, so an empty `wanted` is kept out; rfind from
    // position 0 tests only the beginning. Aliases take no part here.
    std::vector<std::int32_t> starts;
    for (std::int32_t i = 0; i < count; ++i)
        if (!wanted.empty() && folded(names[std::size_t(i)]).rfind(wanted, 0) == 0)
            starts.push_back(i);
    if (starts.size() == 1) return starts[0];
    // "res" against "Resonance" and "Reso Mod" gives "could be Resonance, Reso Mod", names as the
    // plug-in spells them, in parameter order.
    if (starts.size() > 1) {
        std::string list;
        for (const std::int32_t i : starts)
            list += (list.empty() ? "" : ", ") + names[std::size_t(i)];
        throw InputError(where + ": parameter '" + nameOrIndex + "' could be " + list);
    }
    long index = 0;
    if (wholeNumber(nameOrIndex, index)) {
        if (index >= 0 && index < count) return static_cast<std::int32_t>(index);
        throw InputError(where + ": parameter index " + nameOrIndex + " is outside 0 to " +
                         std::to_string(count - 1));
    }
    throw InputError(where + ": no parameter '" + nameOrIndex + "' in " + name() +
                     " (see --list-params)");
}

void Instrument::setParameterText(const std::string& nameOrIndex, const std::string& text,
                                  const std::string& where) {
    const std::int32_t index = findParameter(nameOrIndex, where);
    if (!setParameterText(index, text))
        throw InputError(where + ": " + parameterName(index) + " does not take '" + text + "'");
}

// Tries an exact name, then a folded one, which also ignores spaces, then a number; programs take
// no beginnings.
std::int32_t Instrument::findProgram(const std::string& nameOrNumber) {
    const std::vector<std::string> names = programNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == nameOrNumber) return static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (folded(names[i]) == folded(nameOrNumber)) return static_cast<std::int32_t>(i);
    long number = 0;
    if (wholeNumber(nameOrNumber, number)) {
        if (number >= 0 && number < long(names.size())) return static_cast<std::int32_t>(number);
        // Without programs the range would read "0 to -1", so the message says so plainly.
        if (names.empty()) throw InputError("--program: " + name() + " has no programs");
        throw InputError("--program: " + nameOrNumber + " is outside 0 to " +
                         std::to_string(long(names.size()) - 1));
    }
    throw InputError("--program: no program '" + nameOrNumber + "' in " + name() +
                     " (see --list-programs)");
}

// Each line is the index right-aligned in three places, '*' beside the program currentProgram()
// reports, then the name; when it reports -1 no line is marked.
void Instrument::listPrograms(std::FILE* out) {
    const std::int32_t current = currentProgram();
    const std::vector<std::string> names = programNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        std::fprintf(out, "%3zu %c %s\n", i, std::int32_t(i) == current ? '*' : ' ',
                     names[i].c_str());
}

} // namespace tools
