// The program: options, instrument, patterns, state, the JACK session and the main loop
// that waits for a signal while the audio thread plays.
#include "tools/jack/App.h"

#include "tools/common/InputError.h"
#include "tools/common/Pattern.h"
#include "tools/common/PluginFile.h"
#include "tools/common/SoundSettings.h"
#include "tools/common/VstInstrument.h"
#include "tools/jack/JackOptions.h"
#include "tools/jack/StateFile.h"
#include "tools/jack/StateSaver.h"
#if TARVEX_WITH_PANEL
#include "tools/jack/JackPanel.h"
#endif

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace jackhost {
namespace {

// Periods of up to 8192 frames, JACK's largest, render in one block.
constexpr std::int32_t kMaxBlockFrames = 8192;

void say(const std::string& line) {
    std::fprintf(stderr, "tarvex-jack: %s\n", line.c_str());
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tools::InputError(path + ": cannot open it for reading");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<LoopPattern> loadPatterns(const JackOptions& options,
                                      tools::VstInstrument& instrument) {
    const TimeBase base = options.clock == ClockSource::Midi ? TimeBase::ClockTicks
                          : options.tempoBpm > 0.0           ? TimeBase::FixedTempo
                                                             : TimeBase::PatternTempo;
    vsthost::VstPlugin& plugin = instrument.plugin();
    // A `set` line's text becomes a value by letting the plug-in parse it, then the
    // parameter gets its old value back.
    auto resolve = [&](const std::string& param, const std::string& text,
                       const std::string& where) {
        const std::int32_t index = instrument.findParameter(param, where);
        const float before = plugin.parameter(index);
        instrument.setParameterText(param, text, where);
        const ResolvedParam resolved{index, plugin.parameter(index)};
        plugin.setParameter(index, before);
        return resolved;
    };
    std::vector<LoopPattern> patterns;
    for (const std::string& path : options.patterns)
        patterns.push_back(makeLoopPattern(tools::parsePattern(path, readText(path)), path, base,
                                           options.tempoBpm, resolve));
    return patterns;
}

void listControllers(const ControllerMap& map, vsthost::VstPlugin& plugin) {
    for (std::size_t cc = 0; cc < map.param.size(); ++cc)
        if (map.param[cc] >= 0)
            std::printf("CC %3zu  %s\n", cc, plugin.parameterName(map.param[cc]).c_str());
}

std::string formatSeconds(double seconds) {
    char text[32];
    const long whole = long(seconds);
    std::snprintf(text, sizeof text, "%ld:%02ld:%04.1f", whole / 3600, whole / 60 % 60,
                  seconds - double(whole / 60 * 60));
    return text;
}

int run(const JackOptions& options, const RealtimeProbe* probe) {
    const std::string pluginPath =
        options.plugin.empty() ? tools::defaultPluginPath() : options.plugin;
    tools::VstInstrument instrument(pluginPath, kMaxBlockFrames);
    vsthost::VstPlugin& plugin = instrument.plugin();

    const bool listing = options.listParams || options.listPrograms || options.listControllers;

    // Patterns first: a mistake in one stops the program before anything else happens
    // (before a damaged state file is set aside, say).
    std::vector<LoopPattern> patterns;
    if (!listing) patterns = loadPatterns(options, instrument);

    // The saved sound, then whatever the command line adds to it; the listings show the
    // result, as tarvex-render's do.
    if (!options.stateFile.empty()) {
        const StateLoad load = loadStateFile(options.stateFile, plugin);
        if (load.outcome == StateLoad::Outcome::Refused || !options.quiet) {
            if (!load.message.empty()) say(load.message);
        }
    }
    tools::SoundSettings sound(instrument);
    tools::Warnings warnings;
    sound.apply(options.sound, warnings);
    for (const std::string& warning : warnings)
        say("warning: " + warning);

    PlayerSettings settings;
    settings.controllers = makeControllerMap(
        options.controllers, [&](const std::string& name, const std::string& where) {
            return instrument.findParameter(name, where);
        });
    if (options.listParams) sound.listParameters(stdout);
    if (options.listPrograms) instrument.listPrograms(stdout);
    if (options.listControllers) listControllers(settings.controllers, plugin);
    if (listing) return 0;

#if TARVEX_WITH_PANEL
    std::unique_ptr<JackPanel> panel;
    if (options.panel) {
        panel = std::make_unique<JackPanel>(options, plugin, "tarvex-jack");
        settings.panel = &panel->link();
    }
#else
    if (options.panel) throw tools::InputError("--panel: this tarvex-jack was built without it");
#endif

    std::unique_ptr<Sequencer> sequencer;
    if (!patterns.empty()) {
        settings.switchChannel = options.switchChannel;
        sequencer =
            std::make_unique<Sequencer>(std::move(patterns), options.clock, options.waitForStart);
    }

    JackSession session(options.clientName, options.serverName);
    Player player(plugin, settings, sequencer.get());
    player.start(session.sampleRate(), session.bufferSize());

    std::unique_ptr<StateSaver> saver;
    if (!options.stateFile.empty()) {
        saver = std::make_unique<StateSaver>(
            options.stateFile, plugin, [&player] { return player.soundChanges(); },
            options.saveAfterSec, say);
        saver->start();
    }

    session.activate(player, probe);
    Connections connections{options.midiFrom, options.audioTo, options.autoConnect};
    for (const std::string& problem : session.connect(connections))
        say(problem + " (will connect when it appears)");
#if TARVEX_WITH_PANEL
    if (panel) panel->start(say);
#endif
    if (!options.quiet)
        std::printf("tarvex-jack: playing %s as JACK client '%s' at %.0f Hz, %d frames%s\n",
                    plugin.effectName().empty() ? pluginPath.c_str() : plugin.effectName().c_str(),
                    session.clientName().c_str(), session.sampleRate(), session.bufferSize(),
                    sequencer ? ", sequencer on" : "");
    std::fflush(stdout);

    // The main thread waits for the end here; everything else happens in JACK's threads
    // and the saver's.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t malformedSaid = 0, droppedSaid = 0;
    // What the audio thread could only count, said from here: once a second and at exit.
    auto reportCounts = [&] {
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
    };
    double loadSum = 0.0, loadPeak = 0.0;
    long loadSamples = 0;
    int signalNumber = 0;
    for (long round = 0; signalNumber <= 0 && !session.serverGone(); ++round) {
        const timespec wait{0, 100 * 1000 * 1000};
        signalNumber = sigtimedwait(&stopSignals, nullptr, &wait);
        if (session.portsAppeared()) (void)session.connect(connections);
        if (round % 10 != 9) continue;
        const double load = session.cpuLoad();
        loadSum += load;
        loadPeak = std::max(loadPeak, load);
        ++loadSamples;
        reportCounts();
    }
    if (session.serverGone()) say("the JACK server went away");
#if TARVEX_WITH_PANEL
    if (panel) panel->stop();
#endif
    session.deactivate();
    reportCounts();
    if (saver) saver->finish();

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("tarvex-jack: stopped after %s: %llu xruns, DSP load %.1f%% average, %.1f%% "
                "peak%s\n",
                formatSeconds(seconds).c_str(), static_cast<unsigned long long>(session.xruns()),
                loadSamples > 0 ? loadSum / double(loadSamples) : 0.0, loadPeak,
                saver ? (", state saved to " + options.stateFile).c_str() : "");
    return session.serverGone() ? 1 : 0;
}

} // namespace

int runJack(int argc, const char* const* argv, const RealtimeProbe* probe) {
    // Blocked before any thread starts, so that every thread inherits the mask and the
    // signals wait for the main loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    JackOptions options;
    try {
        options = parseJackOptions(argc, argv);
    } catch (const std::exception& e) {
        say(e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(jackUsageText(), stdout);
        return 0;
    }
    try {
        return run(options, probe);
    } catch (const std::exception& e) {
        say(e.what());
        return 1;
    }
}

} // namespace jackhost
