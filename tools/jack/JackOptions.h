// Command line of tarvex-jack.
#pragma once

#include "tools/common/SoundOptions.h"
#include "tools/jack/Sequencer.h"

#include <string>
#include <utility>
#include <vector>

namespace jackhost {

struct JackOptions {
    // A VST library, an LV2 bundle folder or an LV2 plug-in URI; empty: tarvex.so beside
    // the program or in ../lib/vst.
    std::string plugin;
    std::string pluginUri; // the plug-in within an LV2 bundle that holds several
    std::string clientName = "tarvex";
    std::string serverName;            // empty: JACK's default (or JACK_DEFAULT_SERVER)
    std::vector<std::string> midiFrom; // regular expressions for MIDI source ports
    std::vector<std::string> audioTo;  // regular expressions for audio destination ports
    bool autoConnect = false;

    tools::SoundOptions sound;
    std::string stateFile;
    // A saved state wins over -p/--param/--load-state; this starts from them instead.
    bool resetState = false;
    double waitForServerSec = 0.0; // how long to wait for the JACK server to appear
    double saveAfterSec = 2.0;     // quiet time before the state is saved

    std::vector<std::pair<int, std::string>> controllers; // --cc, in order
    // Held at 64 or more, a program change beyond the factory ones stores the sound into
    // that slot instead of recalling it; -1 for none.
    int storeController = 85;

    std::vector<std::string> patterns;
    double tempoBpm = 0.0; // 0: the pattern's own tempo
    ClockSource clock = ClockSource::Internal;
    bool waitForStart = false;
    ClockJoin joinClock = ClockJoin::SongPosition; // a clock already running, with --clock midi
    int switchChannel = 15;                        // 0-15
    int keyChannel = -1;                           // 0-15: its keys transpose the pattern; -1 none
    int baseNote = 48;      // C3, the key that plays the pattern at its own pitch
    bool latchKeys = false; // the transposition stays after the keys are released

    // The web panel: off unless --panel gives a port.
    bool panel = false;
    std::string panelAddress = "127.0.0.1"; // only this machine, unless asked
    int panelPort = 0;
    std::string panelFiles; // empty: the installed page

    bool listParams = false;
    bool listPrograms = false;
    bool listControllers = false;
    bool quiet = false;
    bool help = false;
};

// Throws InputError with a one-line message for anything it does not understand.
JackOptions parseJackOptions(int argc, const char* const* argv);

const char* jackUsageText();

} // namespace jackhost
