// Typed values against the values in effect. The plug-in's own parser decides what a text
// means; this file only compares its display afterwards with what was typed.
#include "tools/common/SoundSettings.h"

#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace tools {
namespace {

// Only spaces and tabs are stripped, so " 30\t" gives "30" and an all-blank text gives "".
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "a, b or c"; with a separator as `lastJoin` and `join`, "a | b | c".
std::string listed(const std::vector<std::string>& items, const char* lastJoin,
                   const char* join = ", ") {
    // The first item gets no prefix, the last gets `lastJoin` and the others `join`: {"Saw",
    // "Square", "Sine"} with " or " gives "Saw, Square or Sine", and a single item stands alone.
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += std::string(i == 0 ? "" : i + 1 == items.size() ? lastJoin : join) + items[i];
    return out;
}

// Decimals shown in a display text's number, for the tolerance of a comparison with it.
int decimalsOf(const std::string& display) {
    // Counts only the digits right after the first dot: "12.50 Hz" gives 2, "3." gives 0.
    const std::size_t dot = display.find('.');
    if (dot == std::string::npos) return 0;
    int count = 0;
    for (std::size_t i = dot + 1;
         i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i)
        ++count;
    return count;
}

// A unit typed with a different scale from the parameter's: "2s" for a value in ms.
struct UnitScale {
    // `typed` is the unit as typed and `label` the parameter's label, both lower-case. `factor`
    // turns the typed number into the label's unit: "2s" on a parameter in "ms" gives 2 * 1000 =
    // 2000.
    const char* typed;
    const char* label;
    double factor;
};
constexpr UnitScale kScales[] = {
    {"s", "ms", 1000.0}, {"ms", "s", 0.001}, {"khz", "hz", 1000.0}, {"hz", "khz", 0.001}};

// %g keeps six significant digits and drops trailing zeros: 2000.0 gives "2000".
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// `describe` runs at most once per index, and later calls return the stored copy. The returned
// reference stays valid because std::map never moves its nodes on insert.
const ParamInfo& SoundSettings::info(std::int32_t index) {
    const auto known = infos_.find(index);
    if (known != infos_.end()) return known->second;
    return infos_[index] = instrument_.describe(index);
}

std::string SoundSettings::setChecked(std::int32_t index, const std::string& typed,
                                      const std::string& where, Warnings& warnings) {
    Instrument& plugin = instrument_;
    const ParamInfo& about = info(index);
    const std::string name = plugin.parameterName(index);
    // A refused parameter throws before anything is set.
    if (!about.refusal.empty()) throw InputError(where + ": " + about.refusal);
    const std::string text = trimmed(typed);

    // A choice spelled exactly as typed wins, even over an earlier match. Otherwise the first
    // choice that matches the trimmed text without regard to case is taken. The plug-in's own
    // label is what gets set and returned.
    if (about.kind == ParamInfo::Kind::Choice) {
        std::string label;
        for (const std::string& choice : about.choices)
            if (choice == typed || (label.empty() && folded(choice) == folded(text)))
                label = choice;
        if (label.empty() || !plugin.setParameterText(index, label))
            throw InputError(where + ": " + name + " takes " + listed(about.choices, " or ") +
                             ", not '" + typed + "'");
        return label;
    }
    if (about.kind == ParamInfo::Kind::Toggle) {
        // The accepted words become "1" or "0", and that text, not the typed one, is returned.
        const std::string word = folded(text);
        const char* value = word == "on" || word == "yes" || word == "true" || word == "1" ? "1"
                            : word == "off" || word == "no" || word == "false" || word == "0"
                                ? "0"
                                : nullptr;
        if (value == nullptr || !plugin.setParameterText(index, value))
            throw InputError(where + ": " + name + " takes On or Off, not '" + typed + "'");
        return value;
    }

    const std::string range = about.lowest + " to " + about.highest;
    char* end = nullptr;
    // The number is read from the trimmed text, and `end` is left at whatever follows it. For "2s"
    // this gives wanted = 2 and end = "s"; text with no leading number leaves `end` at the start.
    // "inf" and "nan" parse but are refused below.
    const double wanted = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        throw InputError(where + ": " + name + " takes a number from " + range + ", not '" + typed +
                         "'");
    if (!std::isfinite(wanted))
        throw InputError(where + ": '" + typed + "' is not a finite number; " + name + " takes " +
                         range);
    // The untrimmed text goes to the plug-in, so its own parser decides what a unit or suffix
    // means.
    if (!plugin.setParameterText(index, typed))
        throw InputError(where + ": " + name + " does not take '" + typed + "' (" + range + ")");

    const std::string display = plugin.parameterDisplay(index);
    const std::string label = plugin.parameterLabel(index);
    const std::string unit = folded(end);
    char* shownEnd = nullptr;
    const double shown = std::strtod(display.c_str(), &shownEnd);
    // A unit is counted as ignored only when it matches neither the parameter's label nor the text
    // after the displayed number.
    const bool unitIgnored = !unit.empty() && unit != folded(label) && unit != folded(shownEnd);
    // Half a step in the display's last decimal, plus a small relative margin. For the display
    // "12.5" that is 0.05: a typed 12.53 counts as kept and 12.6 as changed. A display with no
    // leading number never counts as changed.
    const double tolerance = 0.5 * std::pow(10.0, -decimalsOf(display)) + 1e-9 * std::fabs(wanted);
    const bool changed = shownEnd != display.c_str() && std::fabs(shown - wanted) > tolerance;
    // A whole-numbered value is shown whole, so its display hides the fraction it dropped
    // within the tolerance above: the number typed tells instead.
    const bool fractionDropped = about.wholeNumbers && wanted != std::floor(wanted);
    // Nothing surprising, so no warning, and the typed text is what the caller records.
    if (!changed && !unitIgnored && !fractionDropped) return typed;

    const int rangeEnd = plugin.atRangeEnd(index);
    // A whole number shown at a range end may be the typed one rounded (1.3 as 1) or the
    // range end itself (0.5 as 1): the side the typed one lies on tells.
    const bool beyondEnd = (rangeEnd < 0 && wanted < shown) || (rangeEnd > 0 && wanted > shown);
    // Any value changed at a range end is reported as that end. A dropped fraction is reported as
    // an end only when the typed number lies past it.
    const bool clamped = (changed && rangeEnd != 0) || (fractionDropped && beyondEnd);
    std::string warning = where + ": " + name + " set to " + display;
    if (clamped) warning += rangeEnd < 0 ? ", its minimum" : ", its maximum";
    if (unitIgnored) {
        warning += "; '" + text + "' reads as " + numberText(wanted) +
                   (label.empty() ? "" : " " + label) + ", the '" + trimmed(end) + "' is ignored";
        // A scaled suggestion is made only for the four unit pairs in kScales, for example "2s" on
        // a parameter in "ms" gives "did you mean 2000 ms?".
        for (const UnitScale& scale : kScales)
            if (unit == scale.typed && folded(label) == scale.label)
                warning +=
                    "; did you mean " + numberText(wanted * scale.factor) + " " + label + "?";
    } else if (!clamped) {
        warning += fractionDropped ? "; it takes whole numbers" : " (the nearest value it takes)";
    }
    // The value stays set; the warning only reports what took effect.
    warnings.push_back(warning);
    return typed;
}

void SoundSettings::set(const std::string& name, const std::string& text, const std::string& where,
                        Warnings& warnings) {
    // This is the same check as for --param, but the value is not recorded in fromCommandLine_, so
    // later schedule changes are not reported as overriding it.
    setChecked(instrument_.findParameter(name, where), text, where, warnings);
}

void SoundSettings::apply(const SoundOptions& options, Warnings& warnings) {
    if (!options.loadState.empty())
        instrument_.loadStateChunk(readFileBytes(options.loadState), options.loadState);
    if (!options.program.empty()) instrument_.setProgram(instrument_.findProgram(options.program));
    for (const auto& [name, value] : options.params) {
        const std::string where = "--param " + name + "=" + value;
        const std::int32_t index = instrument_.findParameter(name, where);
        setChecked(index, value, where, warnings);
        // A repeated --param for the same parameter replaces the earlier text, so override reports
        // name the last one.
        fromCommandLine_[index] = where;
    }
}

void SoundSettings::prepare(FrameSchedule& schedule, Warnings& warnings) {
    prepare(schedule.params, warnings);
}

void SoundSettings::prepare(std::vector<FrameParam>& changes, Warnings& warnings) {
    // The newline separators keep key parts from running together, so "ab" + "c" and "a" + "bc"
    // stay distinct keys.
    std::set<std::string> checked; // a repeated pattern repeats its lines: one check each
    std::set<std::int32_t> overrideReported;
    for (FrameParam& change : changes) {
        change.index = instrument_.findParameter(change.param, change.where);
        const std::string key = change.where + '\n' + change.param + '\n' + change.text;
        const bool first = checked.insert(key).second;
        Warnings lines;
        // setChecked really sets the parameter, so the held value is saved before it and put back
        // after. This leaves the instrument as --param left it.
        const float saved = instrument_.heldValue(change.index);
        // The change now carries the text the plug-in took: a choice's own label, "1" or "0" for a
        // toggle, or the typed text for a number.
        change.text = setChecked(change.index, change.text, change.where, lines);
        instrument_.restoreHeldValue(change.index, saved);
        // A repeated identical line is still checked and resolved, but its warnings are dropped.
        if (first) warnings.insert(warnings.end(), lines.begin(), lines.end());

        const auto typed = fromCommandLine_.find(change.index);
        // The override is reported once per parameter index, at its first change, whatever number
        // of changes follow.
        if (typed != fromCommandLine_.end() && overrideReported.insert(change.index).second)
            warnings.push_back(change.where + ": set " + change.param + " " + change.text +
                               " overrides " + typed->second + " from there on");
    }
}

void SoundSettings::listParameters(std::FILE* out) {
    Instrument& plugin = instrument_;
    const std::int32_t count = plugin.numParameters();
    for (std::int32_t i = 0; i < count; ++i) {
        // Goes through the cache, so the first listing of a parameter is what runs `describe` for
        // it.
        const ParamInfo& about = info(i);
        std::string range;
        if (!about.refusal.empty())
            range = "(not settable)";
        else if (about.kind == ParamInfo::Kind::Choice)
            range = listed(about.choices, " | ", " | ");
        else if (about.kind == ParamInfo::Kind::Toggle)
            range = "Off | On";
        else
            range = about.lowest + " to " + about.highest;
        // Prints the index padded to 3, the name to 20 and the current display to 16, then the
        // range.
        std::fprintf(out, "%3d  %-20s %-16s %s\n", i, plugin.parameterName(i).c_str(),
                     plugin.parameterDisplay(i).c_str(), range.c_str());
    }
}

} // namespace tools
