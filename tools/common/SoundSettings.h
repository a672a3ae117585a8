// The sound an instrument plays with, set from the command line (a saved state, a program,
// single parameters) and from a score's own parameter changes, checked against what the
// instrument really does with each value: a value it clamps, or reads differently from how
// it was typed, gets a warning with the value in effect; a parameter that does not shape
// the sound is refused with the reason. Shared by every tool that plays the instrument, so
// that they say the same things.
#pragma once

#include "tools/common/Instrument.h"
#include "tools/common/Schedule.h"
#include "tools/common/SoundOptions.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tools {

// One line each, to be printed by the caller after its name and "warning: ".
using Warnings = std::vector<std::string>;

class SoundSettings {
  public:
    explicit SoundSettings(Instrument& instrument) : instrument_(instrument) {}

    // Loads the state, then chooses the program, then sets each --param, in that order (a
    // program chosen on top of a state, single values on top of both). Throws InputError for
    // a refusal; appends a line to `warnings` for every surprise.
    void apply(const SoundOptions& options, Warnings& warnings);

    // Checks the schedule's parameter changes before the render, as --param values are
    // checked, and resolves them to texts the plug-in takes; the parameters are left as
    // they were. A change that overrides a --param is reported once per parameter.
    void prepare(FrameSchedule& schedule, Warnings& warnings);
    // The same for changes in time order held apart from a schedule (a pattern's set lines).
    void prepare(std::vector<FrameParam>& changes, Warnings& warnings);

    // Sets one typed value; `where` starts every message ("--param cutoff=30").
    void set(const std::string& name, const std::string& text, const std::string& where,
             Warnings& warnings);

    const ParamInfo& info(std::int32_t index);

    // Every parameter with its current display and its range or choices.
    void listParameters(std::FILE* out);

  private:
    // Sets the parameter and returns the text the plug-in took.
    std::string setChecked(std::int32_t index, const std::string& text, const std::string& where,
                           Warnings& warnings);

    Instrument& instrument_;
    std::map<std::int32_t, ParamInfo> infos_;
    std::map<std::int32_t, std::string> fromCommandLine_; // index -> "--param NAME=VALUE"
};

} // namespace tools
