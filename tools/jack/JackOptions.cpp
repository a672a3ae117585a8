// Command-line parsing: "--name value" and "--name=value", short forms for the common ones.
#include "tools/jack/JackOptions.h"

#include "tools/common/ArgumentReader.h"
#include "tools/common/InputError.h"
#include "tools/common/Pattern.h"
#include "tools/jack/ControllerMap.h"

#include <cctype>
#include <regex.h>

namespace jackhost {
namespace {

// Raising through one [[noreturn]] helper lets callers use it at the end of branches that would
// otherwise need a return value.
[[noreturn]] void fail(const std::string& what) {
    throw tools::InputError(what);
}

// JACK matches port names with POSIX extended expressions and says nothing about one it
// cannot compile: it would simply never connect.
std::string portExpression(const std::string& option, const std::string& text) {
    // The expression is compiled only to check it; REG_NOSUB is enough because no match positions
    // are needed, and the text is returned unchanged for JACK to use.
    regex_t compiled;
    const int result = regcomp(&compiled, text.c_str(), REG_EXTENDED | REG_NOSUB);
    if (result != 0) {
        char why[128];
        // regerror cuts the message to fit the 128-byte buffer, which is enough for an error line.
        regerror(result, &compiled, why, sizeof why);
        fail(option + ": '" + text + "' is not a valid regular expression (" + why + ")");
    }
    regfree(&compiled);
    return text;
}

// "PORT" or "ADDRESS:PORT"; the address is checked when the server listens.
void parsePanelOption(const std::string& arg, const std::string& value, JackOptions& options) {
    // rfind splits at the last colon, so a bracketed IPv6 address keeps its own colons:
    // "[::1]:8080" gives address "[::1]", then "::1" after the brackets go, and port "8080".
    const std::size_t colon = value.rfind(':');
    const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
    // With no colon the address is left as it was, and only the port is taken from the value.
    if (colon != std::string::npos) {
        options.panelAddress = value.substr(0, colon);
        // The size check leaves "[]" as it is, so the empty test below only catches a value that
        // starts with ':', such as ":8080".
        if (options.panelAddress.size() > 2 && options.panelAddress.front() == '[' &&
            options.panelAddress.back() == ']')
            options.panelAddress = options.panelAddress.substr(1, options.panelAddress.size() - 2);
        if (options.panelAddress.empty()) fail(arg + ": '" + value + "' has no address before ':'");
    }
    // The port must be a whole number from 1 to 65535. `panel` is set only once this has passed,
    // so an invalid --panel throws before it turns the panel on.
    options.panelPort = int(tools::wholeNumberArgument(arg, port, 1, 65535));
    options.panel = true;
}

// A note as a pattern writes it (C3, F#2, Bb1) or a MIDI note number.
int noteArgument(const std::string& option, const std::string& text) {
    // A leading digit means a MIDI number ("48" gives 48); anything else is read as a one-step
    // pattern, as the help's "C3, F#2, Bb1" examples show.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
        return int(tools::wholeNumberArgument(option, text, 0, 127));
    tools::Pattern pattern;
    // Any pattern error is replaced by one message about notes, so the user is not shown
    // pattern-file wording for a single option value.
    try {
        pattern = tools::parsePattern(option, text + "\n");
    } catch (const tools::InputError&) {
        fail(option + ": '" + text + "' is not a note (C3, F#2, Bb1) or a number 0 to 127");
    }
    // Exactly one plain note step is accepted: two notes, a rest or another non-note step, or a
    // note with accent or slide all fail with the same message.
    if (pattern.steps.size() != 1 || pattern.steps[0].kind != tools::PatternStep::Kind::Note ||
        pattern.steps[0].accent || pattern.steps[0].slide)
        fail(option + ": '" + text + "' is not a note (C3, F#2, Bb1) or a number 0 to 127");
    return pattern.steps[0].note;
}

} // namespace

// The exit statuses and defaults listed here are only text; the values the parser enforces are the
// ranges passed to the argument helpers below.
const char* jackUsageText() {
    return R"(Usage: tarvex-jack [options]

Plays a VST 2.4 instrument (Tarvex by default) as a JACK client: MIDI in, two audio
outputs, and a built-in step sequencer for patterns in the notation of
/usr/share/doc/tarvex/PATTERNS.md.
Runs until interrupted (Ctrl-C, SIGTERM, SIGHUP), saving the state first; see
tarvex-jack(1). Exit status: 0 stopped, 1 no JACK server, server gone or state not saved,
2 wrong command line, 3 a file it names cannot be used (plug-in, pattern, state).

Connections:
  -n, --name NAME         JACK client name (default tarvex)
      --server NAME       JACK server to use (default: JACK_DEFAULT_SERVER or "default")
      --wait-for-server SEC  wait up to SEC seconds (0 to 3600, default 0) for the
                          server to appear instead of giving up at once
      --midi-from REGEX   connect MIDI sources whose port names match (may repeat)
      --audio-to REGEX    connect the outputs to matching ports, left to the first and
                          right to the second (may repeat)
      --auto-connect      connect the first physical MIDI source and audio outputs
                          (with --audio-to or --auto-connect the sequencer starts once
                          both outputs are connected)
Sound:
      --plugin PLUGIN     instrument to load: a VST 2.4 library, an LV2 bundle folder
                          or an LV2 plug-in URI found in LV2_PATH (default: tarvex.so)
      --uri URI           the plug-in to load from an LV2 bundle that holds several
  -p, --program P         program by name or number, as --list-programs shows
      --param NAME=VALUE  set a parameter as typed in a host, e.g. --param cutoff=30
      --load-state FILE   load a state chunk (as saved by tarvex-render --save-state)
      --state FILE        load FILE at start if it exists, save the sound to it when it
                          changes and at exit; a saved sound wins over -p, --param and
                          --load-state (those set where a new state starts)
      --reset-state       with --state, start from -p, --param and --load-state (or the
                          defaults) and replace the saved sound
      --save-after SEC    quiet time before a changed sound is saved, 0.01 to 600
                          (default 2)
      --cc N=PARAM        MIDI controller N moves PARAM (or 'none'); see --list-cc
      --store-cc N        with --state: while controller N (0-127, or 'none'; default
                          85) is at 64 or more, a program change beyond the factory
                          programs saves the sound into that slot (STATE.slotK) instead
                          of recalling it; see --list-programs
Sequencer:
      --pattern FILE      loop a step pattern; give several to switch between them
      --tempo BPM         tempo, 20 to 300 (default: the pattern's own)
      --clock SOURCE      internal (default) or midi: follow MIDI clock, start, stop,
                          continue and song position
      --join-clock WHEN   with --clock midi, a clock already running (ticks without a
                          start) is followed from the first bar line after a song
                          position message (song-position, the default), from the next
                          tick (tick), or not until a start (off)
      --wait-for-start    on the internal clock, wait for MIDI start before playing
      --switch-channel N  MIDI channel (1-16, default 16) whose program changes and
                          notes (C the first pattern, C# the second...) switch patterns
                          at the next bar
      --key-channel N     MIDI channel (1-16) whose keys play the sequencer: a held key
                          transposes the pattern from the next step, relative to the
                          base note; the sustain pedal holds the transposition, CC 102
                          starts the pattern again from its first step
      --base-note NOTE    the key that plays the pattern at its own pitch, as a pattern
                          writes it or a MIDI number (default C3, 48)
      --latch             the transposition stays when the keys are released
Panel:
      --panel [ADDRESS:]PORT
                          serve the web panel on PORT, on this machine only
                          (127.0.0.1) unless an ADDRESS is given (0.0.0.0: every
                          network); its address, with the access key, is printed
      --panel-files DIR   the page's folder (default: the installed one)
Other:
      --list-params       print the plug-in's parameters and exit
      --list-programs     print the plug-in's programs (and the filled sound slots
                          with --state) and exit
      --list-cc           print the controller map and exit
  -q, --quiet             print only warnings and errors
  -h, --help              print this help
)";
}

// Each argument is matched in turn. `take` consumes its value, either the next argument or the
// part after '='. A repeated single-value option overwrites the earlier one, while --midi-from,
// --audio-to, --cc and --pattern append. Checks that involve two options run after the loop, so
// they hold whatever the order on the command line.
JackOptions parseJackOptions(int argc, const char* const* argv) {
    JackOptions options;
    tools::ArgumentReader args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.name();
        const auto take = [&] { return args.take(); };
        const auto flag = [&] { return args.flag(); };

        // Shared sound options are tried first, so a name that takeSoundOption accepts never
        // reaches the branches below.
        if (tools::takeSoundOption(arg, take, options.sound)) continue;
        if (arg == "-n" || arg == "--name") {
            options.clientName = take();
            // An empty client name is rejected here, so it is never passed on as the client name.
            if (options.clientName.empty()) fail(arg + ": the client name is empty");
        } else if (arg == "--wait-for-server")
            options.waitForServerSec = tools::numberArgument(arg, take(), 0, 3600);
        else if (arg == "--reset-state")
            options.resetState = flag();
        else if (arg == "--server")
            options.serverName = take();
        else if (arg == "--midi-from")
            options.midiFrom.push_back(portExpression(arg, take()));
        else if (arg == "--audio-to")
            options.audioTo.push_back(portExpression(arg, take()));
        else if (arg == "--auto-connect")
            options.autoConnect = flag();
        else if (arg == "--plugin")
            options.plugin = take();
        else if (arg == "--uri")
            options.pluginUri = take();
        else if (arg == "--state")
            options.stateFile = take();
        else if (arg == "--save-after")
            options.saveAfterSec = tools::numberArgument(arg, take(), 0.01, 600);
        else if (arg == "--cc")
            options.controllers.push_back(parseControllerOption(take()));
        else if (arg == "--store-cc") {
            const std::string value = take();
            // "none" is stored as -1, the same marker the controller map uses for no entry; any
            // other value must be a whole number from 0 to 127.
            options.storeController =
                value == "none" ? -1 : int(tools::wholeNumberArgument(arg, value, 0, 127));
        } else if (arg == "--pattern")
            options.patterns.push_back(take());
        else if (arg == "--tempo")
            options.tempoBpm = tools::numberArgument(arg, take(), 20, 300);
        else if (arg == "--clock") {
            const std::string source = take();
            // Only the exact words "internal" and "midi" are accepted; case is not folded.
            if (source == "internal")
                options.clock = ClockSource::Internal;
            else if (source == "midi")
                options.clock = ClockSource::Midi;
            else
                fail(arg + ": '" + source + "' is not internal or midi");
        } else if (arg == "--join-clock") {
            const std::string when = take();
            if (when == "song-position")
                options.joinClock = ClockJoin::SongPosition;
            else if (when == "tick")
                options.joinClock = ClockJoin::Tick;
            else if (when == "off")
                options.joinClock = ClockJoin::Off;
            else
                fail(arg + ": '" + when + "' is not song-position, tick or off");
        } else if (arg == "--wait-for-start")
            options.waitForStart = flag();
        else if (arg == "--switch-channel") {
            const double channel = tools::wholeNumberArgument(arg, take(), 1, 16);
            // Channels are typed 1 to 16 but stored from 0: "--switch-channel 16" stores 15.
            options.switchChannel = int(channel) - 1;
        } else if (arg == "--key-channel") {
            // The same 1-to-16 range is stored from 0, so it can be compared directly with the
            // switch channel after the loop.
            options.keyChannel = int(tools::wholeNumberArgument(arg, take(), 1, 16)) - 1;
        } else if (arg == "--base-note") {
            // baseNote always ends up between 0 and 127, whether it was given as a number or as a
            // note name.
            options.baseNote = noteArgument(arg, take());
        } else if (arg == "--latch") {
            options.latchKeys = flag();
        } else if (arg == "--panel") {
            // The ADDRESS:PORT value is split and checked by parsePanelOption, which also turns
            // the panel on.
            parsePanelOption(arg, take(), options);
        } else if (arg == "--panel-files") {
            options.panelFiles = take();
        } else if (arg == "--list-params")
            options.listParams = flag();
        else if (arg == "--list-programs")
            options.listPrograms = flag();
        else if (arg == "--list-cc")
            options.listControllers = flag();
        else if (arg == "-q" || arg == "--quiet")
            options.quiet = flag();
        else if (arg == "-h" || arg == "--help")
            options.help = flag();
        else if (arg.size() > 1 && arg[0] == '-')
            fail("unknown option '" + arg + "' (see --help)");
        else
            fail("unexpected argument '" + arg + "' (patterns go after --pattern)");
    }
    // With --clock midi the tempo comes from the clock, so an explicit --tempo is refused rather
    // than ignored.
    if (options.clock == ClockSource::Midi && options.tempoBpm > 0.0)
        fail("--tempo: the tempo comes from the MIDI clock with --clock midi");
    // --reset-state only has meaning together with --state, so on its own it is an error.
    if (options.resetState && options.stateFile.empty())
        fail("--reset-state: there is no --state file to reset");
    // A negative key channel means --key-channel was not given, so only an explicit key channel
    // can clash with the switch channel.
    if (options.keyChannel >= 0 && options.keyChannel == options.switchChannel)
        fail("--key-channel: channel " + std::to_string(options.keyChannel + 1) +
             " is the switch channel too (see --switch-channel)");
    // --wait-for-start only applies to the internal clock, since the MIDI clock already waits for
    // a start.
    if (options.waitForStart && options.clock == ClockSource::Midi)
        fail("--wait-for-start: a MIDI clock always waits for start");
    return options;
}

} // namespace jackhost
