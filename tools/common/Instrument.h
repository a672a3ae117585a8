// An instrument as the tools see it, whatever its plug-in format: parameters addressed by
// the names a user reads in --list-params, programs by the names in --list-programs, its
// state as one chunk of bytes, and blocks of MIDI played into its outputs. VstInstrument
// and Lv2Instrument implement it; a tool calls it once per block, never per sample.
//
// A host that plays it from a real-time audio thread (tarvex-jack) may make there only the
// calls marked "audio thread": once start() has run, they neither allocate, lock nor
// wait (an LV2 program change also runs the plug-in's own state restore, which is real-
// time safe in Tarvex). Every other call belongs to one other thread at a time.
#pragma once

#include "tools/common/Schedule.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tools {

// A name or choice as a user compares it: "Env Mod" and "envmod" are the same.
std::string folded(const std::string& text);

// What the user can set a parameter to, as the plug-in describes it.
struct ParamInfo {
    enum class Kind { Number, Choice, Toggle };
    Kind kind = Kind::Number;
    std::vector<std::string> choices; // for a Choice, in index order
    std::string lowest, highest;      // display texts at either end, for a Number
    bool wholeNumbers = false;        // a Number the plug-in keeps to whole numbers
    std::string refusal;              // why it cannot be set; empty when it can
};

class Instrument {
  public:
    // Events one block may carry: safely below what instruments queue between two blocks.
    static constexpr std::size_t kMaxEventsPerBlock = 512;

    explicit Instrument(std::string name) : name_(std::move(name)) {}
    virtual ~Instrument() = default;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // The plug-in as the user named it, for messages.
    const std::string& name() const { return name_; }
    // "VST 2.4" or "LV2", for messages about what a format cannot do.
    virtual const char* format() const = 0;
    virtual int channels() const = 0; // output channels written to the file: 1 or 2

    // ---- Parameters, by index ----
    virtual std::int32_t numParameters() = 0;
    virtual std::string parameterName(std::int32_t index) = 0;
    // Other names that also address the parameter (an LV2 port's symbol).
    virtual std::string parameterAlias(std::int32_t index) { return parameterName(index); }
    virtual std::string parameterDisplay(std::int32_t index) = 0;
    virtual std::string parameterLabel(std::int32_t index) = 0; // the unit shown after it
    virtual ParamInfo describe(std::int32_t index) = 0;
    // Sets a value from text as a host's text entry does; false when it is not taken.
    virtual bool setParameterText(std::int32_t index, const std::string& text) = 0;
    // Where the value in effect sits: -1 at its minimum, 1 at its maximum, else 0.
    virtual int atRangeEnd(std::int32_t index) = 0;
    // Audio thread. The value exactly as held, to be put back after a check or written
    // again later (a pattern's `set` line, resolved before playing). NaN when the host
    // cannot know it (an LV2 port after a loaded state: see loadStateChunk).
    virtual float heldValue(std::int32_t index) = 0;
    virtual void restoreHeldValue(std::int32_t index, float held) = 0;
    // Audio thread. Where the value sits as a knob or a controller shows it, from 0 to 1:
    // the normalized value of a VST parameter, the place in an LV2 port's range (in
    // equal ratios for a logarithmic port, in whole steps for an integer one). NaN when
    // the value is not known.
    virtual float position(std::int32_t index) = 0;
    virtual void setPosition(std::int32_t index, float position) = 0;

    // A parameter by its name (case and spaces ignored, a unique beginning is enough),
    // its alias, or its index. Throws InputError that starts with `where`.
    std::int32_t findParameter(const std::string& nameOrIndex, const std::string& where);
    // Sets a parameter from text; throws InputError when the plug-in does not take it.
    void setParameterText(const std::string& nameOrIndex, const std::string& text,
                          const std::string& where);

    // ---- Programs ----
    virtual std::vector<std::string> programNames() = 0;
    // Audio thread: the count of programNames(), the program chosen last, and a program
    // change as the format's hosts make one (voice reset included); a number outside the
    // programs is ignored.
    virtual std::int32_t numPrograms() = 0;
    virtual std::int32_t currentProgram() = 0; // -1 when none is known
    virtual void setProgram(std::int32_t program) = 0;
    // A program by its name (case ignored) or number.
    std::int32_t findProgram(const std::string& nameOrNumber);
    void listPrograms(std::FILE* out);

    // ---- State ----
    // The plug-in's state chunk; throws InputError when it gives none. May be called
    // while the audio thread plays.
    virtual std::vector<std::uint8_t> stateChunk() = 0;
    // Loads a chunk; throws InputError naming `source` when the plug-in refuses it. An
    // LV2 host cannot read back the values a state sets: they are NaN until set again.
    virtual void loadStateChunk(const std::vector<std::uint8_t>& chunk,
                                const std::string& source) = 0;

    // ---- Playing ----
    // Starts playing at the rate in blocks of at most maxBlockFrames.
    virtual void start(double sampleRate, std::int32_t maxBlockFrames) = 0;
    // The largest block process() takes, as the instrument was opened for.
    virtual std::int32_t maxBlockFrames() = 0;
    // Audio thread, between blocks: the rate and block size from now on. False when the
    // instrument cannot follow the rate there (an LV2 plug-in is made for one rate): it
    // must then not play until restart() has made it again for the new rate.
    virtual bool follow(double sampleRate, std::int32_t blockFrames) = 0;
    // Not while process() may run: plays at `sampleRate` from now on, with the sound it
    // has (settings, program and state; not the notes that sound).
    virtual void restart(double sampleRate) = 0;
    // Audio thread. One block of `frames` with the MIDI events due in it (frames relative
    // to the schedule, at or after blockStart; at most kMaxEventsPerBlock).
    virtual void process(std::int32_t frames, std::int64_t blockStart,
                         std::span<const FrameMidi> events) = 0;
    virtual std::span<const float> output(int channel) = 0; // audio thread
    virtual void stop() = 0;

  private:
    std::string name_;
};

} // namespace tools
