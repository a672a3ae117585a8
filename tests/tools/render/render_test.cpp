// tarvex-render end to end: the real plug-in renders a short pattern and a short MIDI file
// into WAV files of the requested rate, format and length; bad input and unusable plug-ins
// fail with one line and leave no file behind.
#include <gtest/gtest.h>

#ifdef TARVEX_RENDER_PATH

#include "render_fixture.h"

#include <csignal>
#include <sys/stat.h>

using namespace render_fixture;

TEST_F(RenderTest, RendersPatternsAndMidiFilesAtTheRequestedRateFormatAndLength) {
    write("line.txt", "tempo 120\nsteps 16\nC2 C2:A . D#2:S F2 | G2:AS C3 - .\n");
    write("song.mid", shortMidiFile());
    struct Case {
        const char* input;
        const char* options;
        int rate;
        int subtype;
        double lengthSec; // the performance, without the tail
    };
    const Case cases[] = {
        {"line.txt", "", 44100, SF_FORMAT_PCM_24, 9 * 0.125},
        {"line.txt", "-r 48000 -f 16 -b 100", 48000, SF_FORMAT_PCM_16, 9 * 0.125},
        {"song.mid", "--rate=96000 --format=float --block 4096", 96000, SF_FORMAT_FLOAT, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.options);
        const Outcome r = run(std::string(c.options) + " --tail 0.5 -o '" + path("out.wav") +
                              "' '" + path(c.input) + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Wrote " + path("out.wav")), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("peak"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("real-time factor"), std::string::npos) << r.out;

        const Wav wav = readWav(path("out.wav"));
        EXPECT_EQ(wav.info.samplerate, c.rate);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | c.subtype);
        EXPECT_EQ(wav.info.channels, 2);
        EXPECT_EQ(wav.info.frames, std::llround((c.lengthSec + 0.5) * c.rate));
        EXPECT_GT(wav.rms, 1e-3) << "silent";
        EXPECT_LE(wav.peak, kPeakCeiling);
        EXPECT_EQ(files(), (std::vector<std::string>{"line.txt", "out.wav", "song.mid"}));
    }
}

TEST_F(RenderTest, BadInputFailsWithOneLineAndLeavesNoFile) {
    write("bad.txt", "tempo 120\nC2 H2\n");
    std::string midi = shortMidiFile();
    midi[21] = 100; // the track chunk claims more bytes than the file has
    write("bad.mid", midi);
    write("good.txt", "C2 D2\n");
    write("out.wav", "an earlier render");
    const std::string plugin = TARVEX_PLUGIN_PATH;
    struct Case {
        std::string args;
        std::string message; // the whole line printed on standard error
    };
    const Case cases[] = {
        {"'" + path("bad.txt") + "'", path("bad.txt") + ":2:4: unknown note 'H2'"},
        {"'" + path("bad.mid") + "'",
         path("bad.mid") +
             ": byte 18: track length 100 runs past the end of the file (22 bytes remain)"},
        {"'" + path("missing.txt") + "'", path("missing.txt") + ": cannot open it for reading"},
        {"--param 'Waveform=Triangle' '" + path("good.txt") + "'",
         "--param Waveform=Triangle: Waveform takes Saw or Square, not 'Triangle'"},
        {"--param 'volume=-3' --param 'flux=1' '" + path("good.txt") + "'",
         "--param flux=1: no parameter 'flux' in " + plugin + " (see --list-params)"},
        {"--program 'Acid Rain' '" + path("good.txt") + "'",
         "--program: no program 'Acid Rain' in " + plugin + " (see --list-programs)"},
        {"--plugin '" + std::string(TARVEX_NOT_AN_INSTRUMENT_PATH) + "' '" + path("good.txt") + "'",
         std::string(TARVEX_NOT_AN_INSTRUMENT_PATH) +
             ": is not an instrument (it does not declare itself a synth)"},
        {"--plugin '" + std::string(TARVEX_REFUSES_TO_OPEN_PATH) + "' '" + path("good.txt") + "'",
         std::string(TARVEX_REFUSES_TO_OPEN_PATH) + ": the plug-in refused to start: "},
        {"--plugin '" + path("good.txt") + "' '" + path("good.txt") + "'",
         path("good.txt") + ": is not a plug-in library (too short or unreadable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args + " -o '" + path("out.wav") + "'");
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("tarvex-render: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(read("out.wav"), "an earlier render");
        EXPECT_EQ(files(), (std::vector<std::string>{"bad.mid", "bad.txt", "good.txt", "out.wav"}));
    }
}

// What an input holds is quoted safely (control bytes escaped, a NUL shown, a huge token
// cut), a folder or an endless input is named as such, and MIDI files that cannot play
// as they are say why; each fails alone, with one line, and leaves no file.
TEST_F(RenderTest, InputsThatCannotPlayAreNamedSafelyAndClearly) {
    std::string cut = shortMidiFile();
    cut[21] = 7; // the track ends after its first two events, without its end event
    write("cut.mid", cut);
    // A program change and the end of the track: no notes.
    write("quiet.mid", "MThd" + std::string("\0\0\0\6\0\0\0\1\0\x60", 10) + "MTrk" +
                           std::string("\0\0\0\7\0\xC0\5\0\xFF\x2F\0", 11));
    write("empty.mid", "");
    write("big.txt", "C2 " + std::string(100000, 'C') + "\n");
    fs::create_directory(path("folder"));
    const struct {
        const char* line; // "$R" is the renderer
        const char* message;
    } cases[] = {
        {"printf 'C2 \\033]0;X\\007Y2\\n' | \"$R\" -q - -o out.wav",
         "standard input:1:4: unknown note '\\x1B]0;X\\x07Y2'"},
        {"printf 'C2 X\\000Y2\\n' | \"$R\" -q - -o out.wav",
         "standard input:1:4: unknown note 'X\\x00Y2'"},
        {"\"$R\" -q big.txt -o out.wav",
         "big.txt:1:4: unknown note 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC... (100000 bytes)'"},
        {"\"$R\" -q folder -o out.wav", "folder: is a folder, not a file"},
        {"\"$R\" -q - -o out.wav < /dev/zero", "standard input: holds more than 16 MB, more "
                                               "than any input it reads"},
        {"\"$R\" -q empty.mid -o out.wav",
         "empty.mid: the file is empty, not a Standard MIDI File"},
        {"\"$R\" -q quiet.mid -o out.wav",
         "quiet.mid: no notes in this MIDI file: nothing to play"},
        {"\"$R\" -q cut.mid -o out.wav",
         "cut.mid: byte 29: track 1 has no end-of-track event and events follow its chunk: its "
         "length cuts it short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome r = shell(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("tarvex-render: ") + c.message + "\n");
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // A byte-order mark at the start of a pattern is not part of its text.
    write("bom.txt", "\xEF\xBB\xBF"
                     "tempo 140\nC2 D2\n");
    write("plain.txt", "tempo 140\nC2 D2\n");
    ASSERT_EQ(run("-q bom.txt -o bom.wav").status, 0);
    ASSERT_EQ(run("-q plain.txt -o plain.wav").status, 0);
    EXPECT_EQ(read("bom.wav"), read("plain.wav"));
}

// Standard output that cannot take what is written to it is an error, not a success.
TEST_F(RenderTest, AFailedWriteToStandardOutputIsAnError) {
    write("line.txt", "C2 D2\n");
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"\"$R\" --list-params > /dev/full",
         "standard output: writing failed: No space left on device"},
        {"\"$R\" --version > /dev/full",
         "standard output: writing failed: No space left on device"},
        {"\"$R\" -q line.txt -o - > /dev/full",
         "standard output: writing failed: No space left on device"},
        {"\"$R\" -q line.txt -o - >&-", "standard output is closed: nowhere to write to"},
        {"\"$R\" --list-programs >&-", "standard output is closed: nowhere to write to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome r = shell(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("tarvex-render: ") + c.message + "\n");
    }
    // The state of a render whose audio never arrived is not saved over the earlier one.
    write("earlier.state", "the earlier state");
    const Outcome lost = shell("\"$R\" -q line.txt -o - --save-state earlier.state > /dev/full");
    EXPECT_EQ(lost.status, 1);
    EXPECT_EQ(read("earlier.state"), "the earlier state");

    // Nor through a named pipe whose reader goes away after a few bytes of a render far
    // bigger than the pipe holds: the render dies by SIGPIPE, or, with SIGPIPE ignored, its
    // write fails. Either way nothing is left behind.
    ASSERT_EQ(mkfifo(path("p.wav").c_str(), 0644), 0);
    const std::string render = "head -c 1000 p.wav >/dev/null & \"$R\" -q --tail 3 line.txt -o "
                               "p.wav --save-state earlier.state; s=$?; wait; exit $s";
    const struct {
        std::string line;
        int status;
        const char* message;
    } readerGone[] = {
        {render, 128 + SIGPIPE, ""},
        {"trap '' PIPE; " + render, 1, "tarvex-render: p.wav: writing failed: Broken pipe\n"},
    };
    for (const auto& c : readerGone) {
        SCOPED_TRACE(c.line);
        const Outcome r = shell(c.line);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(read("earlier.state"), "the earlier state");
        EXPECT_EQ(files(), (std::vector<std::string>{"earlier.state", "line.txt", "p.wav"}));
    }
}

TEST_F(RenderTest, ProgramsParametersAndStateReachThePlugin) {
    write("line.txt", "C2:A D#2:S G2 C3 . C2:A - .\n");
    const std::string line = " --tail 0.25 '" + path("line.txt") + "'";
    ASSERT_EQ(run("-p 'raw chicago' -o '" + path("by-name.wav") + "'" + line).status, 0);
    ASSERT_EQ(run("-p 6 -o '" + path("by-number.wav") + "'" + line).status, 0);
    EXPECT_EQ(read("by-name.wav"), read("by-number.wav"));

    // Volume typed as in a host: 24 dB down; the state saved after that render brings the
    // same setting back.
    ASSERT_EQ(run("-o '" + path("loud.wav") + "'" + line).status, 0);
    ASSERT_EQ(run("--param volume=-24 --save-state '" + path("quiet.state") + "' -o '" +
                  path("quiet.wav") + "'" + line)
                  .status,
              0);
    ASSERT_EQ(
        run("--load-state '" + path("quiet.state") + "' -o '" + path("restored.wav") + "'" + line)
            .status,
        0);
    const double loud = readWav(path("loud.wav")).rms, quiet = readWav(path("quiet.wav")).rms;
    EXPECT_GT(quiet, 0.0);
    EXPECT_LT(20 * std::log10(quiet / loud), -12.0);
    EXPECT_EQ(read("restored.wav"), read("quiet.wav"));

    const Outcome refused = run("--load-state '" + path("line.txt") + "'" + line);
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err,
              "tarvex-render: " + path("line.txt") + ": the plug-in refused this state chunk\n");
}

TEST_F(RenderTest, ListsWhatThePluginReports) {
    const Outcome params = run("--list-params");
    ASSERT_EQ(params.status, 0) << params.err;
    for (const char* text : {"Volume", "+0.0 dB", "Accent Threshold", "Theme", "Silver"})
        EXPECT_NE(params.out.find(text), std::string::npos) << text << " in\n" << params.out;
    const Outcome programs = run("--list-programs");
    ASSERT_EQ(programs.status, 0) << programs.err;
    EXPECT_NE(programs.out.find("  0 * Init\n"), std::string::npos) << programs.out;
    EXPECT_NE(programs.out.find("  6   Raw Chicago\n"), std::string::npos) << programs.out;
    EXPECT_EQ(files(), std::vector<std::string>{}); // listing writes nothing
}

#else

TEST(RenderTest, NeedsTheRendererBuiltForThisTarget) {
    GTEST_SKIP() << "tarvex-render is built natively only (it needs libsndfile)";
}

#endif
