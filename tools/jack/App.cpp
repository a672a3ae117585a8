// The program: options, instrument, patterns, state, the JACK session and the main loop
// that waits for a signal while the audio thread plays.
#include "tools/jack/App.h"

#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"
#include "tools/common/OpenInstrument.h"
#include "tools/common/OutputFile.h"
#include "tools/common/Pattern.h"
#include "tools/common/PluginFile.h"
#include "tools/common/SoundSettings.h"
#include "tools/jack/JackOptions.h"
#include "tools/jack/PatternReloader.h"
#include "tools/jack/SoundSlots.h"
#include "tools/jack/StateFile.h"
#include "tools/jack/StateSaver.h"
#if TARVEX_WITH_PANEL
#include "tools/jack/JackPanel.h"
#include "tools/jack/StepEditor.h"
#endif

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <jack/jack.h>
#include <memory>
#include <unistd.h>

namespace jackhost {
namespace {

// Periods of up to 8192 frames, JACK's largest, render in one block.
constexpr std::int32_t kMaxBlockFrames = 8192;
// An LV2 plug-in is made for one rate before the server's is known; it is made again at
// the start when the server runs at another.
constexpr double kOpeningRate = 48000.0;

void say(const std::string& line) {
    std::fprintf(stderr, "tarvex-jack: %s\n", line.c_str());
}

// Exit statuses, so that a service manager can tell a fault that a restart may cure from
// one that only a changed configuration can.
constexpr int kExitFailed = 1;        // no server, the server went away, state not saved
constexpr int kExitUsage = 2;         // the command line is wrong
constexpr int kExitConfiguration = 3; // a file the command line names cannot be used

// An error that ends the program with a given status.
struct Stop : std::runtime_error {
    Stop(int status, const std::string& what) : std::runtime_error(what), status(status) {}
    int status;
};

// Runs one stage of the start, turning its input errors into `status`.
template <class Stage> auto stage(int status, Stage work) -> decltype(work()) {
    try {
        return work();
    } catch (const tools::InputError& e) {
        throw Stop(status, e.what());
    }
}

std::string readText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = tools::readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The signals that end the program; each saves the state first.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits for the JACK server up to `waitSec` (0: one try), giving up early on a stop
// signal.
std::unique_ptr<JackSession> openSession(const JackOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options.waitForServerSec));
    bool said = false;
    for (;;) {
        try {
            return std::make_unique<JackSession>(options.clientName, options.serverName);
        } catch (const std::runtime_error& e) {
            if (Clock::now() >= deadline) throw Stop(kExitFailed, e.what());
            if (!said && !options.quiet) {
                char line[96];
                std::snprintf(line, sizeof line, "waiting up to %g s for the JACK server",
                              options.waitForServerSec);
                say(line);
            }
            said = true;
        }
        const sigset_t signals = stopSignals();
        const timespec pause{0, 250 * 1000 * 1000};
        if (sigtimedwait(&signals, nullptr, &pause) > 0)
            throw Stop(0, "stopped while waiting for the JACK server");
    }
}

// One pattern file for a sequencer on `clock`. A `set` line's text becomes a value by
// letting `instrument` parse it, then the parameter gets its old value back.
LoopPattern loadPattern(const std::string& path, const std::string& text, ClockSource clock,
                        const JackOptions& options, tools::Instrument& instrument) {
    auto resolve = [&](const std::string& param, const std::string& setText,
                       const std::string& where) {
        const std::int32_t index = instrument.findParameter(param, where);
        const float before = instrument.heldValue(index);
        instrument.setParameterText(param, setText, where);
        const ResolvedParam resolved{index, instrument.heldValue(index)};
        instrument.restoreHeldValue(index, before);
        return resolved;
    };
    return makeLoopPattern(tools::parsePattern(path, text), path,
                           timeBaseFor(clock, options.tempoBpm), options.tempoBpm, resolve);
}

std::vector<LoopPattern> loadPatterns(const JackOptions& options, tools::Instrument& instrument) {
    std::vector<LoopPattern> patterns;
    for (const std::string& path : options.patterns)
        patterns.push_back(loadPattern(path, readText(path), options.clock, options, instrument));
    return patterns;
}

// Edited pattern files are read on the main thread while the instrument plays, and a
// clock switch makes them all again on the panel's; their `set` lines are parsed by an
// instance of the instrument of their own (opened at the first one, used under the
// reloader's lock), never by the playing one.
std::unique_ptr<PatternReloader> watchPatterns(const JackOptions& options,
                                               const std::string& pluginPath) {
    auto resolver = std::make_shared<std::unique_ptr<tools::Instrument>>();
    return std::make_unique<PatternReloader>(
        options.patterns,
        [&options, pluginPath, resolver](const std::string& path, const std::string& text,
                                         ClockSource clock) {
            if (!*resolver)
                *resolver = tools::openInstrument(pluginPath, options.pluginUri, kOpeningRate,
                                                  kMaxBlockFrames);
            return loadPattern(path, text, clock, options, **resolver);
        },
        options.clock);
}

void listControllers(const ControllerMap& map, tools::Instrument& instrument) {
    for (std::size_t cc = 0; cc < map.param.size(); ++cc)
        if (map.param[cc] >= 0)
            std::printf("CC %3zu  %s\n", cc, instrument.parameterName(map.param[cc]).c_str());
}

// Slots live beside the state file; without one there is nowhere to keep them.
std::unique_ptr<SoundSlots> openSlots(const JackOptions& options, tools::Instrument& instrument) {
    if (options.stateFile.empty()) return nullptr;
    auto slots = std::make_unique<SoundSlots>(options.stateFile, slotParameters(instrument),
                                              instrument.numPrograms());
    for (const std::string& refused : slots->loadAll())
        say(refused);
    return slots;
}

void listSlots(const SoundSlots& slots) {
    for (int slot = 1; slot <= slots.count(); ++slot)
        if (slots.filled(slot))
            std::printf("%3d   slot %d (%s)\n", int(slots.firstProgram()) + slot - 1, slot,
                        slots.path(slot).c_str());
}

// The sound as it plays now into a slot (from MIDI, or any other caller off the audio
// thread). Returns the line to tell the user.
std::string storeSound(SoundSlots& slots, tools::Instrument& instrument, int slot) {
    try {
        slots.store(slot, currentValues(slots, instrument));
        return "sound saved into slot " + std::to_string(slot) + " (program " +
               std::to_string(slots.firstProgram() + slot - 1) + ", " + slots.path(slot) + ")";
    } catch (const std::exception& e) {
        return std::string("cannot save the sound slot: ") + e.what();
    }
}

#if TARVEX_WITH_PANEL
// What the sequencer follows, for the panel's step editor.
std::string clockName(ClockSource clock, const JackOptions& options) {
    if (clock == ClockSource::Midi) return "MIDI clock";
    if (options.tempoBpm <= 0.0) return "internal clock";
    char text[64];
    std::snprintf(text, sizeof text, "internal clock at %g BPM (--tempo)", options.tempoBpm);
    return text;
}
#endif

std::string formatSeconds(double seconds) {
    char text[32];
    const long whole = long(seconds);
    std::snprintf(text, sizeof text, "%ld:%02ld:%04.1f", whole / 3600, whole / 60 % 60,
                  seconds - double(whole / 60 * 60));
    return text;
}

// As tarvex-render opens it; --uri where it does not belong is the command line's
// mistake, anything else the plug-in's.
std::unique_ptr<tools::Instrument> openPlugin(const JackOptions& options,
                                              const std::string& pluginPath) {
    try {
        return tools::openInstrument(pluginPath, options.pluginUri, kOpeningRate, kMaxBlockFrames);
    } catch (const tools::InputError& e) {
        const bool usage = std::string(e.what()).rfind("--uri ", 0) == 0;
        throw Stop(usage ? kExitUsage : kExitConfiguration, e.what());
    }
}

// The saved sound is the player's: the command line's sound is where a new state starts,
// and replaces a saved one only when --reset-state asks. The listings show the result,
// as tarvex-render's do.
void setUpSound(const JackOptions& options, tools::Instrument& instrument,
                tools::SoundSettings& sound) {
    bool stateLoaded = false;
    if (!options.stateFile.empty() && !options.resetState) {
        const StateLoad load = loadStateFile(options.stateFile, instrument);
        if (load.outcome == StateLoad::Outcome::Refused || !options.quiet) {
            if (!load.message.empty()) say(load.message);
        }
        stateLoaded = load.outcome == StateLoad::Outcome::Loaded;
    }
    const tools::SoundOptions& commandLineSound = options.sound;
    const bool soundGiven = !commandLineSound.program.empty() || !commandLineSound.params.empty() ||
                            !commandLineSound.loadState.empty();
    if (stateLoaded && soundGiven) {
        // Not applied, but a mistake in them is still one: the next start without the
        // state file would stop on it.
        stage(kExitConfiguration, [&] {
            if (!commandLineSound.loadState.empty())
                (void)tools::readFileBytes(commandLineSound.loadState);
        });
        stage(kExitUsage, [&] {
            if (!commandLineSound.program.empty())
                (void)instrument.findProgram(commandLineSound.program);
            for (const auto& [name, value] : commandLineSound.params)
                (void)instrument.findParameter(name, "--param " + name + "=" + value);
        });
        say(options.stateFile + ": the saved sound is kept; -p, --param and --load-state are "
                                "not applied (--reset-state applies them instead)");
        return;
    }
    tools::Warnings warnings;
    tools::SoundOptions fromFile, fromLine = commandLineSound;
    fromFile.loadState = commandLineSound.loadState;
    fromLine.loadState.clear();
    stage(kExitConfiguration, [&] { sound.apply(fromFile, warnings); });
    stage(kExitUsage, [&] { sound.apply(fromLine, warnings); });
    for (const std::string& warning : warnings)
        say("warning: " + warning);
}

// The sequencer over the pattern files and the reloader that watches them; none without
// patterns.
struct Sequencing {
    std::unique_ptr<Sequencer> sequencer;
    std::unique_ptr<PatternReloader> reloader;
};

Sequencing startSequencing(const JackOptions& options, std::vector<LoopPattern> patterns,
                           const std::string& pluginPath, PlayerSettings& settings) {
    Sequencing sequencing;
    if (patterns.empty()) return sequencing;
    sequencing.reloader = watchPatterns(options, pluginPath);
    settings.switchChannel = options.switchChannel;
    settings.keyChannel = options.keyChannel;
    settings.baseNote = options.baseNote;
    settings.latchKeys = options.latchKeys;
    // With a panel, room for the patterns its page adds.
    sequencing.sequencer = std::make_unique<Sequencer>(
        std::move(patterns), options.clock, options.waitForStart, options.panel ? 16 : 0);
    sequencing.sequencer->joinRunningClock(options.joinClock);
    return sequencing;
}

#if TARVEX_WITH_PANEL
// The web panel, with the step editor when a sequencer plays pattern files.
struct PanelParts {
    std::unique_ptr<StepEditor> editor;
    std::unique_ptr<JackPanel> panel;
};

PanelParts makePanel(const JackOptions& options, tools::Instrument& instrument,
                     const Sequencing& sequencing, SoundSlots* slots, PlayerSettings& settings) {
    PanelParts parts;
    if (!options.panel) return parts;
    if (sequencing.sequencer) {
        parts.editor = std::make_unique<StepEditor>(
            options.patterns, *sequencing.sequencer,
            [&options](const tools::Pattern& pattern, const std::string& name, ClockSource clock) {
                return makeLoopPattern(pattern, name, timeBaseFor(clock, options.tempoBpm),
                                       options.tempoBpm, nullptr);
            },
            sequencing.reloader.get(), options.clock,
            [&options](ClockSource clock) { return clockName(clock, options); });
        // The page shows a file changed on disk once it plays.
        sequencing.reloader->onReload(
            [editor = parts.editor.get()](std::size_t index, const std::string& text) {
                editor->reloaded(index, text);
            });
    }
    parts.panel = stage(kExitConfiguration, [&] {
        return std::make_unique<JackPanel>(options, instrument, "tarvex-jack",
                                           PanelExtras{slots, parts.editor.get()});
    });
    settings.panel = &parts.panel->link();
    return parts;
}
#endif

// The main thread's part once the audio plays: it waits for a stop signal or the server's
// end, ten rounds a second, and does what the audio thread may not (connections,
// reloaded patterns, slot stores, a rate change) and says what the audio thread could
// only count.
struct MainLoop {
    const JackOptions& options;
    tools::Instrument& instrument;
    JackSession& session;
    Player& player;
    Sequencing& sequencing;
    SoundSlots* slots;
    Connections connections;
    bool held; // the sequencer waits for the outputs to be connected

    std::uint64_t malformedSaid = 0, droppedSaid = 0;
    double loadSum = 0.0, loadPeak = 0.0;
    long loadSamples = 0;

    void releaseWhenConnected() {
        if (!held || !session.outputsConnected()) return;
        held = false;
        player.holdSequencer(false);
    }

    // Once a second and at exit.
    void reportCounts() {
        if (player.malformedMidi() != malformedSaid) {
            say("ignored " + std::to_string(player.malformedMidi() - malformedSaid) +
                " malformed MIDI message(s)");
            malformedSaid = player.malformedMidi();
        }
        if (player.droppedEvents() != droppedSaid) {
            say("dropped " + std::to_string(player.droppedEvents() - droppedSaid) +
                " event(s) that did not fit in a period");
            droppedSaid = player.droppedEvents();
        }
    }

    void restartIfRateChanged() {
        const double rate = player.rateToRestart();
        if (rate <= 0.0) return;
        // The audio thread stays silent and off the instrument meanwhile.
        try {
            instrument.restart(rate);
            say("the server's rate changed: the plug-in now plays at " +
                std::to_string(long(rate)) + " Hz");
        } catch (const tools::InputError& e) {
            throw Stop(kExitFailed, e.what());
        }
        player.restarted(rate);
    }

    void round() {
        if (session.portsAppeared()) (void)session.connect(connections);
        releaseWhenConnected();
        if (sequencing.reloader)
            for (const std::string& line : sequencing.reloader->check(*sequencing.sequencer))
                say(line);
        if (slots)
            if (const int slot = player.takeStoreRequest(); slot > 0)
                say(storeSound(*slots, instrument, slot));
        restartIfRateChanged();
    }

    void measureLoad() {
        const double load = session.cpuLoad();
        loadSum += load;
        loadPeak = std::max(loadPeak, load);
        ++loadSamples;
    }

    void runUntilStopped() {
        const sigset_t signals = stopSignals();
        int signalNumber = 0;
        for (long count = 0; signalNumber <= 0 && !session.serverGone(); ++count) {
            const timespec wait{0, 100 * 1000 * 1000};
            signalNumber = sigtimedwait(&signals, nullptr, &wait);
            round();
            if (count % 10 != 9) continue;
            measureLoad();
            reportCounts();
        }
        if (session.serverGone()) say("the JACK server went away");
    }
};

// The closing line, and the exit status: a state that could not be saved is a failure.
int finish(const JackOptions& options, const JackSession& session, const MainLoop& loop,
           bool saverRan, bool saved, double seconds) {
    std::printf("tarvex-jack: stopped after %s: %llu xruns, DSP load %.1f%% average, %.1f%% "
                "peak%s\n",
                formatSeconds(seconds).c_str(), static_cast<unsigned long long>(session.xruns()),
                loop.loadSamples > 0 ? loop.loadSum / double(loop.loadSamples) : 0.0, loop.loadPeak,
                saved ? (", state saved to " + options.stateFile).c_str() : "");
    if (saverRan && !saved) {
        say(options.stateFile + ": the state was NOT saved (see above)");
        return kExitFailed;
    }
    return session.serverGone() ? kExitFailed : 0;
}

int run(const JackOptions& options, const RealtimeProbe* probe) {
    const std::string pluginPath =
        options.plugin.empty() ? tools::defaultPluginPath() : options.plugin;
    const std::unique_ptr<tools::Instrument> instrumentOwner = openPlugin(options, pluginPath);
    tools::Instrument& instrument = *instrumentOwner;

    const bool listing = options.listParams || options.listPrograms || options.listControllers;

    // Patterns first: a mistake in one stops the program before anything else happens
    // (before a damaged state file is set aside, say).
    std::vector<LoopPattern> patterns;
    if (!listing)
        patterns = stage(kExitConfiguration, [&] { return loadPatterns(options, instrument); });

    // A state file that could never be saved is found now, not after an evening of
    // turning knobs: a link is followed, a read-only file or a missing folder refused.
    if (!options.stateFile.empty())
        stage(kExitConfiguration,
              [&] { (void)tools::inspectOutput(options.stateFile, "--state", false); });

    tools::SoundSettings sound(instrument);
    setUpSound(options, instrument, sound);

    PlayerSettings settings;
    settings.controllers = stage(kExitUsage, [&] {
        return makeControllerMap(options.controllers,
                                 [&](const std::string& name, const std::string& where) {
                                     return instrument.findParameter(name, where);
                                 });
    });
    if (options.listParams) sound.listParameters(stdout);
    const std::unique_ptr<SoundSlots> slots = openSlots(options, instrument);
    settings.slots = slots.get();
    settings.storeController = slots ? options.storeController : -1; // no slots, no store
    if (options.listPrograms) {
        instrument.listPrograms(stdout);
        if (slots) listSlots(*slots);
    }
    if (options.listControllers) listControllers(settings.controllers, instrument);
    if (listing) return 0;

#if !TARVEX_WITH_PANEL
    if (options.panel) throw Stop(kExitUsage, "--panel: this tarvex-jack was built without it");
#endif
    Sequencing sequencing = startSequencing(options, std::move(patterns), pluginPath, settings);
#if TARVEX_WITH_PANEL
    const PanelParts panel = makePanel(options, instrument, sequencing, slots.get(), settings);
#endif

    // JACK cuts a longer name short, or refuses it with no word why.
    if (options.clientName.size() >= std::size_t(jack_client_name_size()))
        throw Stop(kExitUsage, "--name: '" + options.clientName + "' is longer than JACK's " +
                                   std::to_string(jack_client_name_size() - 1) + " characters");
    const std::unique_ptr<JackSession> sessionOwner = openSession(options);
    JackSession& session = *sessionOwner;
    Player player(instrument, settings, sequencing.sequencer.get());
    // The clock starts once the outputs asked for are connected (at once when none were).
    const bool outputsAsked = !options.audioTo.empty() || options.autoConnect;
    const bool held = sequencing.sequencer != nullptr && outputsAsked;
    player.holdSequencer(held);
    stage(kExitConfiguration, [&] { player.start(session.sampleRate(), session.bufferSize()); });

    std::unique_ptr<StateSaver> saver;
    if (!options.stateFile.empty()) {
        saver = std::make_unique<StateSaver>(
            options.stateFile, instrument, [&player] { return player.soundChanges(); },
            options.saveAfterSec, say);
        saver->start();
    }

    session.activate(player, probe);
    MainLoop loop{options,
                  instrument,
                  session,
                  player,
                  sequencing,
                  slots.get(),
                  Connections{options.midiFrom, options.audioTo, options.autoConnect},
                  held};
    for (const std::string& problem : session.connect(loop.connections))
        say(problem + " (will connect when it appears)");
    loop.releaseWhenConnected();
    if (loop.held && !options.quiet) say("the sequencer starts once both outputs are connected");
#if TARVEX_WITH_PANEL
    if (panel.panel)
        panel.panel->start(say); // cannot listen: status 1, as for a server that is gone
#endif
    if (!options.quiet)
        std::printf("tarvex-jack: playing %s as JACK client '%s' at %.0f Hz, %d frames%s\n",
                    instrument.name().c_str(), session.clientName().c_str(), session.sampleRate(),
                    session.bufferSize(), sequencing.sequencer ? ", sequencer on" : "");
    std::fflush(stdout);

    // The main thread waits for the end here; everything else happens in JACK's threads
    // and the saver's.
    const auto started = std::chrono::steady_clock::now();
    loop.runUntilStopped();
#if TARVEX_WITH_PANEL
    if (panel.panel) panel.panel->stop();
#endif
    session.deactivate();
    loop.reportCounts();
    const bool saved = saver ? saver->finish() : false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return finish(options, session, loop, saver != nullptr, saved, seconds);
}

} // namespace

int runJack(int argc, const char* const* argv, const RealtimeProbe* probe) {
    // A shell starts a background job with SIGINT ignored; this program is stopped by it
    // all the same (SIGHUP ignored stays so: that is what nohup asks for). Blocked before
    // any thread starts, so that every thread inherits the mask and the signals wait for
    // the main loop.
    std::signal(SIGINT, SIG_DFL);
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    JackOptions options;
    try {
        options = parseJackOptions(argc, argv);
    } catch (const std::exception& e) {
        say(e.what());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(jackUsageText(), stdout);
        return 0;
    }
    try {
        return run(options, probe);
    } catch (const Stop& e) {
        say(e.what());
        return e.status;
    } catch (const std::exception& e) {
        say(e.what());
        return kExitFailed;
    }
}

} // namespace jackhost
