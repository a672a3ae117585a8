// tarvex-render says what it did: values the plug-in clamps or misreads are reported with
// the value in effect, parameters a render cannot use are refused with the reason, choices
// are matched in any case, the lists show the state the options built, loading errors name
// their cause; and every file type, --channel, dither and --version work as documented.
#include <gtest/gtest.h>

#ifdef TARVEX_RENDER_PATH

#include "render_fixture.h"

#include <regex>
#include <set>

using namespace render_fixture;

namespace {

// A file that cannot be opened gives an empty string, so a missing manual or README shows up below
// as each option being "not in" it, not as a crash.
std::string textOf(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A format 0 file at 96 ticks per quarter: one note on channel 1, then one on channel 2.
std::string twoChannelMidiFile() {
    // The length field in the MTrk header counts the event bytes that follow it, so adding or
    // removing an event means changing that field to match.
    const unsigned char bytes[] = {'M',  'T',  'h',  'd', 0,    0,    0,  6,  0, 0, 0, 1, 0, 96, //
                                   'M',  'T',  'r',  'k', 0,    0,    0,  20,                    //
                                   0x00, 0x90, 36,   90,  0x30, 0x80, 36, 0, // channel 1: C2
                                   0x30, 0x91, 48,   90,  0x30, 0x81, 48, 0, // channel 2: C3
                                   0x00, 0xFF, 0x2F, 0x00};
    // The string is built from a pointer and an explicit size, so the zero bytes inside the header
    // survive; built from the pointer alone, it would stop at the first zero.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace

TEST_F(RenderTest, ParameterValuesAreCheckedAgainstTheValueInEffect) {
    write("line.txt", kLine);
    struct Case {
        std::string param;
        int status;
        std::string err; // the whole of standard error, after "tarvex-render: "
    };
    // Each row gives the exact status and the whole of standard error. A status of 0 also means
    // out.wav must exist, and a status of 1 means it must not.
    const Case cases[] = {
        {"decay=2s", 0,
         "warning: --param decay=2s: Decay set to 100 ms, its minimum; '2s' reads as 2 ms, the "
         "'s' is ignored; did you mean 2000 ms?"},
        {"cutoff=150", 0, "warning: --param cutoff=150: Cutoff set to 100%, its maximum"},
        {"cutoff=-10", 0, "warning: --param cutoff=-10: Cutoff set to 0%, its minimum"},
        {"volume=+100", 0, "warning: --param volume=+100: Volume set to +6.0 dB, its maximum"},
        {"tune=3 semitones", 0,
         "warning: --param tune=3 semitones: Tune set to +3.00 st; '3 semitones' reads as 3 st, "
         "the 'semitones' is ignored"},
        {"cutoff=inf", 1,
         "--param cutoff=inf: 'inf' is not a finite number; Cutoff takes 0% to 100%"},
        {"cutoff=loud", 1,
         "--param cutoff=loud: Cutoff takes a number from 0% to 100%, not 'loud'"},
        {"preset=Squelch", 1,
         "--param preset=Squelch: Preset only shows which program is chosen; choose one with -p "
         "(see --list-programs)"},
        {"accentlight=1", 1,
         "--param accentlight=1: Accent Light is a light the plug-in switches itself while it "
         "plays"},
        {"theme=Black", 1,
         "--param theme=Black: Theme does not shape the sound (the plug-in marks it as not "
         "automatable)"},
        {"wave=triangle", 1, "--param wave=triangle: Waveform takes Saw or Square, not 'triangle'"},
        {"drivetype=soft", 1,
         "--param drivetype=soft: Drive Type takes Tube, Fuzz, Fold or Clip, not 'soft'"},
        // A whole-numbered parameter shows the fraction it dropped as the whole number it
        // became, which its display alone would hide.
        {"accent threshold=64.3", 0,
         "warning: --param accent threshold=64.3: Accent Threshold set to 64; it takes whole "
         "numbers"},
        {"accent thr=64.7", 0,
         "warning: --param accent thr=64.7: Accent Threshold set to 65; it takes whole numbers"},
        // A half goes up, as the plug-in plays it, not to the even neighbour.
        {"accent threshold=64.5", 0,
         "warning: --param accent threshold=64.5: Accent Threshold set to 65; it takes whole "
         "numbers"},
        {"accent threshold=0.5", 0,
         "warning: --param accent threshold=0.5: Accent Threshold set to 1, its minimum"},
        {"accent threshold=1.25", 0,
         "warning: --param accent threshold=1.25: Accent Threshold set to 1; it takes whole "
         "numbers"},
        {"accent threshold=127.5", 0,
         "warning: --param accent threshold=127.5: Accent Threshold set to 127, its maximum"},
        // Values taken as typed say nothing.
        {"cutoff=75%", 0, ""},
        {"accent threshold=64", 0, ""},
        {"accent threshold=1e2", 0, ""},
        {"decay=500.4", 0, ""}, // shown as 500 ms, but held as typed
        {"volume=-3 dB", 0, ""},
        {"decay=2000 ms", 0, ""},
        {"cutoff=33.3", 0, ""},
        {"wave=square", 0, ""},
        {"drivetype=FOLD", 0, ""},
        {"glideback=on", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        // Every run uses the same short render, so only the --param value changes from row to row;
        // --tail 0.1 keeps each render brief.
        const Outcome r = run("-q --tail 0.1 --param '" + c.param + "' line.txt -o out.wav");
        EXPECT_EQ(r.status, c.status);
        // An empty expected message means standard error must be entirely empty. That is how the
        // rows whose values are taken as typed prove that they stay silent.
        EXPECT_EQ(r.err, c.err.empty() ? "" : "tarvex-render: " + c.err + "\n");
        EXPECT_EQ(fs::exists(path("out.wav")), c.status == 0);
        // The file is removed after each row, so the next row's existence check cannot be
        // satisfied by a file left over from an earlier one.
        fs::remove(path("out.wav"));
    }

    // A choice typed in any case is the choice itself.
    ASSERT_EQ(run("-q --param wave=square --param drivetype=fold --param drive=60 "
                  "--param glideback=ON line.txt -o any-case.wav")
                  .status,
              0);
    ASSERT_EQ(run("-q --param wave=Square --param 'Drive Type=Fold' --param drive=60 "
                  "--param glideback=On line.txt -o exact.wav")
                  .status,
              0);
    ASSERT_EQ(run("-q line.txt -o default.wav").status, 0);
    // The byte-for-byte match with the exact-case spelling shows that case is ignored. The
    // mismatch with the default render shows the choices took effect, so the match is not just two
    // untouched defaults.
    EXPECT_EQ(read("any-case.wav"), read("exact.wav"));
    EXPECT_NE(read("any-case.wav"), read("default.wav"));
}

TEST_F(RenderTest, APatternSetIsCheckedLikeAParamAndAnOverrideIsReportedOnce) {
    write("line.txt", "repeat 3\nset cutoff 40\nset decay 2s\nC2 D2 . C3\n");
    // The --param value is applied first and the pattern's set line replaces it. The override is
    // reported once, at the line that does it, and the clamped decay follows, both in file order
    // with their line numbers.
    const Outcome r = run("-q --tail 0.1 --param cutoff=30 line.txt -o out.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "tarvex-render: warning: line.txt:2: set cutoff 40 overrides --param cutoff=30 "
              "from there on\n"
              "tarvex-render: warning: line.txt:3: Decay set to 100 ms, its minimum; '2s' reads "
              "as 2 ms, the 's' is ignored; did you mean 2000 ms?\n");
    // A set line goes the same way as --param.
    write("whole.txt", "set accentthreshold 90.25\nC2\n");
    // 90.25 becomes 90 through the same whole-number check that --param uses, and the warning
    // names the file and line instead of the option.
    const Outcome whole = run("-q --tail 0.1 whole.txt -o whole.wav");
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "tarvex-render: warning: whole.txt:1: Accent Threshold set to 90; it "
                         "takes whole numbers\n");
    write("bad.txt", "set wave sine\nC2\n");
    const Outcome bad = run("-q bad.txt -o bad.wav");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tarvex-render: bad.txt:1: Waveform takes Saw or Square, not 'sine'\n");
    // A set line that is refused leaves no output file behind, just as a refused --param does.
    EXPECT_FALSE(fs::exists(path("bad.wav")));
}

TEST_F(RenderTest, ListsShowTheStateTheOptionsBuildWithRangesAndChoices) {
    write("line.txt", kLine);
    // A state saved with the volume at -24 dB is loaded below; the listing must show that value,
    // not the default.
    ASSERT_EQ(run("-q line.txt -o q.wav --param volume=-24 --save-state quiet.state").status, 0);
    const Outcome plain = run("--list-params");
    const Outcome set = run("--list-params -p squelch --param cutoff=20 --param wave=square");
    const Outcome loaded = run("--list-params --load-state quiet.state");
    ASSERT_EQ(set.status, 0) << set.err;
    // Each pattern matches one listing row: index, name, current value, then range or choices. The
    // " +" runs allow for the column padding, whatever its width.
    const std::regex cutoff(R"(\n  1  Cutoff +20% +0% to 100%\n)");
    const std::regex wave(R"(\n  7  Waveform +Square +Saw \| Square\n)");
    const std::regex preset(R"(\n 14  Preset +Squelch +\(not settable\)\n)");
    const std::regex volume(R"(  0  Volume +-24\.0 dB +-24\.0 dB to \+6\.0 dB\n)");
    const std::regex decay(R"(\n  4  Decay +500 ms +100 ms to 2500 ms\n)");
    EXPECT_TRUE(std::regex_search(set.out, cutoff)) << set.out;
    EXPECT_TRUE(std::regex_search(set.out, wave)) << set.out;
    EXPECT_TRUE(std::regex_search(set.out, preset)) << set.out;
    EXPECT_TRUE(std::regex_search(loaded.out, volume)) << loaded.out;
    EXPECT_TRUE(std::regex_search(plain.out, decay)) << plain.out;
    // The plain listing must not show Cutoff at 20%, which proves the 20% in `set` came from the
    // options and not from the defaults.
    EXPECT_FALSE(std::regex_search(plain.out, cutoff)) << plain.out;

    // -p 3 chooses a program by its number, and the asterisk marks the chosen one. In this listing
    // Driven is 3 and Init is 0, unlike the LV2 listing, which is in label order.
    const Outcome programs = run("--list-programs -p 3");
    EXPECT_NE(programs.out.find("  3 * Driven\n"), std::string::npos) << programs.out;
    EXPECT_NE(programs.out.find("  0   Init\n"), std::string::npos) << programs.out;
    // --list-params renders nothing, yet it still clamps the value and warns about it.
    const Outcome warned = run("--list-params --param decay=10");
    EXPECT_EQ(warned.err,
              "tarvex-render: warning: --param decay=10: Decay set to 100 ms, its minimum\n");
}

TEST_F(RenderTest, LoadingErrorsNameTheirCause) {
    write("line.txt", kLine);
    // The ELF header of an AArch64 (or, on ARM, x86-64) shared object, and no more.
    std::string elf(64, '\0');
    elf.replace(0, 4,
                "\x7f"
                "ELF");
    elf[4] = 2;
    elf[5] = 1;
#if defined(__aarch64__)
    elf[18] = 62;
    const std::string other = "x86-64";
#else
    elf[18] = char(183);
    const std::string other = "AArch64 (64-bit ARM)";
#endif
    write("other.so", elf);
    // The link gives the real plug-in a plain name inside the scratch folder. The shell runs from
    // that folder, so the final run resolves the name there.
    fs::create_symlink(TARVEX_PLUGIN_PATH, path("tarvex.so"));
    struct Case {
        std::string plugin;
        std::string message; // the start of standard error, after "tarvex-render: "
    };
    const Case cases[] = {
        {"missing.so",
         "missing.so: cannot find the plug-in in the current folder: No such file or directory"},
        {"other.so", "other.so: is built for " + other + ", but this program runs on "},
        {"line.txt", "line.txt: is not a plug-in library (not an ELF shared object)"},
        {TARVEX_NO_ENTRY_PATH,
         std::string(TARVEX_NO_ENTRY_PATH) +
             ": is not a VST 2.4 plug-in: it has no entry point VSTPluginMain"},
        {TARVEX_REFUSES_TO_OPEN_PATH,
         std::string(TARVEX_REFUSES_TO_OPEN_PATH) + ": the plug-in refused to start: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const Outcome r = run("-q --plugin '" + c.plugin + "' line.txt -o out.wav");
        EXPECT_EQ(r.status, 1);
        // rfind with position 0 is a prefix test. Only the start is compared because the other.so
        // and refused-to-start messages go on with text that depends on the host.
        EXPECT_EQ(r.err.rfind("tarvex-render: " + c.message, 0), 0u) << r.err;
        // Exactly one newline: each cause is reported on a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A plain file name is the file in the current folder.
    const Outcome here = run("-q --plugin tarvex.so line.txt -o out.wav");
    EXPECT_EQ(here.status, 0) << here.err;
}

TEST_F(RenderTest, ChannelTakesOnePartOfAMidiFile) {
    write("two.mid", twoChannelMidiFile());
    write("line.txt", kLine);
    ASSERT_EQ(run("-q --tail 0.1 two.mid -o all.wav").status, 0);
    ASSERT_EQ(run("-q --tail 0.1 --channel 1 two.mid -o one.wav").status, 0);
    ASSERT_EQ(run("-q --tail 0.1 --channel 2 two.mid -o two.wav").status, 0);
    const Wav all = readWav(path("all.wav")), one = readWav(path("one.wav")),
              two = readWav(path("two.wav"));
    // Choosing a channel does not shorten the render. It keeps the length that the whole file
    // gives, even though channel 1's note ends earlier.
    EXPECT_EQ(one.info.frames, all.info.frames);
    EXPECT_GT(one.rms, 1e-3);
    EXPECT_GT(two.rms, 1e-3);
    // Each single-channel render must differ from the full render and from the other channel,
    // while still holding sound.
    EXPECT_NE(read("one.wav"), read("all.wav"));
    EXPECT_NE(read("two.wav"), read("one.wav"));

    const Outcome none = run("-q --channel 3 two.mid -o three.wav");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "tarvex-render: two.mid: no notes on MIDI channel 3 (notes are on channel 1, 2)\n");
    const Outcome pattern = run("-q --channel 2 line.txt -o p.wav");
    // Status 2 marks a command line that cannot work, as opposed to 1 for a failure found while
    // running. The renderer treats --channel on a step pattern as the former.
    EXPECT_EQ(pattern.status, 2); // the command line cannot work
    EXPECT_EQ(pattern.err,
              "tarvex-render: --channel: line.txt is a step pattern, which has no channels\n");
    EXPECT_FALSE(fs::exists(path("three.wav")));
    EXPECT_FALSE(fs::exists(path("p.wav")));
}

TEST_F(RenderTest, TheFileTypeFollowsTheExtensionOrTypeAndMustHoldTheRender) {
    write("line.txt", kLine);
    struct Case {
        const char* args;
        int major;
        // The compressed formats have no fixed sample subtype, so their rows give 0 and skip that
        // check.
        int subtype; // 0: not checked (compressed)
    };
    const Case cases[] = {
        {"-o a.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
        {"-o a.flac -f 16", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
        {"-o a.ogg", SF_FORMAT_OGG, 0},
        {"-o a.aiff -f float", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
        {"-o a.w64", SF_FORMAT_W64, SF_FORMAT_PCM_24},
        {"-o a.rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_24},
        {"-o a.caf", SF_FORMAT_CAF, SF_FORMAT_PCM_24},
        {"-o a.au", SF_FORMAT_AU, SF_FORMAT_PCM_24},
        {"-o a.wav -t flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
        {"-o take.1", SF_FORMAT_WAV, SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(std::string("-q --tail 0.2 line.txt ") + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Every args string starts with "-o ", so the name runs from index 3 to the next space.
        // For "-o a.flac -f 16" the space is at 9, giving "a.flac"; for "-o take.1" find returns
        // npos, and substr clamps that to the rest of the string.
        const std::string file =
            std::string(c.args).substr(3, std::string(c.args).find(' ', 3) - 3);
        const Wav wav = readWav(path(file));
        // The type mask isolates the container, so "take.1", whose extension is not a known type,
        // must fall back to WAV.
        EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, c.major);
        if (c.subtype != 0) {
            EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK, c.subtype);
        }
        // An RMS above 1e-3 shows the file holds the render, not silence.
        EXPECT_GT(wav.rms, 1e-3);
        fs::remove(path(file));
    }

    // 33 hours of sound: refused before anything is rendered, with what it would be.
    write("long.txt", "tempo 20\nsteps 1\nC2 *10000\n");
    // The check happens before rendering, so the refusal is immediate and gives the duration and
    // size the render would have had.
    const Outcome tooLong = run("long.txt -o long.wav");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err,
              "tarvex-render: long.wav: the render would last 33:20:02.000 and take 31.8 GB, more "
              "than a WAV file can hold (4.3 GB); write .w64 or .rf64 (or --type w64) instead\n");
    const Outcome mp3 = run("line.txt -o song.mp3");
    EXPECT_EQ(mp3.status, 2);
    // The refused mp3 run exits with 2. The listing shows that neither refused run, this one or
    // the too-long one, left a file behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"line.txt", "long.txt"}));
}

TEST_F(RenderTest, SixteenBitOutputIsDitheredReproduciblyOrRounded) {
    write("line.txt", kLine);
    ASSERT_EQ(run("-q line.txt -f float -o float.wav").status, 0);
    ASSERT_EQ(run("-q line.txt -f 16 -o dither.wav").status, 0);
    ASSERT_EQ(run("-q line.txt -f 16 -o again.wav").status, 0);
    ASSERT_EQ(run("-q line.txt -f 16 --no-dither -o rounded.wav").status, 0);
    // Two dithered renders must be byte-identical, so the dither noise cannot depend on anything
    // that changes between runs.
    EXPECT_EQ(read("dither.wav"), read("again.wav"));
    const Wav exact = readWav(path("float.wav"));
    for (const char* name : {"dither.wav", "rounded.wav"}) {
        SCOPED_TRACE(name);
        const Wav reduced = readWav(path(name));
        ASSERT_EQ(reduced.samples.size(), exact.samples.size());
        double sum = 0.0, power = 0.0, largest = 0.0;
        for (std::size_t i = 0; i < exact.samples.size(); ++i) {
            // The error is measured in 16-bit steps, 32768 per unit of full scale, so a rounding
            // error of half a step reads as 0.5.
            const double e = (double(reduced.samples[i]) - double(exact.samples[i])) * 32768.0;
            sum += e;
            power += e * e;
            largest = std::max(largest, std::fabs(e));
        }
        const double n = double(exact.samples.size());
        EXPECT_NEAR(sum / n, 0.0, 0.02); // truncation would give -0.5
        if (std::string(name) == "dither.wav") {
            // With dither a sample may sit up to 1.5 steps from the float value, and the RMS error
            // must be about half a step.
            EXPECT_LE(largest, 1.5);
            EXPECT_NEAR(std::sqrt(power / n), 0.5, 0.05);
        } else {
            // Plain rounding stays within half a step; the 1e-6 allows for float error in the
            // sums.
            EXPECT_LE(largest, 0.5 + 1e-6);
        }
    }
}

// 24-bit samples are the float render rounded to the nearest step: a mean error of 0, not
// the half step below that flooring gives; in WAV and in FLAC alike.
TEST_F(RenderTest, TwentyFourBitOutputIsRoundedToTheNearestStep) {
    write("line.txt", kLine);
    ASSERT_EQ(run("-q line.txt -f float -o float.wav").status, 0);
    ASSERT_EQ(run("-q line.txt -o int24.wav").status, 0);
    ASSERT_EQ(run("-q line.txt -f 24 -o int24.flac").status, 0);
    const Wav exact = readWav(path("float.wav"));
    ASSERT_GT(exact.peak, 0.1);
    for (const char* name : {"int24.wav", "int24.flac"}) {
        SCOPED_TRACE(name);
        SF_INFO info{};
        SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
        std::vector<int> words(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_int(f, words.data(), info.frames);
        sf_close(f);
        ASSERT_EQ(words.size(), exact.samples.size());
        double sum = 0.0;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            // One unit of full scale is 8388608 steps. floor(x + 0.5) rounds halves upward: 2.5
            // steps becomes 3, and -2.5 becomes -2. The clamp keeps +1.0 at the top code, 8388607.
            const double steps = double(exact.samples[i]) * 8388608.0;
            const double expected = std::clamp(std::floor(steps + 0.5), -8388608.0, 8388607.0);
            // libsndfile returns 24-bit samples shifted into the top of a 32-bit int. The low byte
            // is zero, so dividing by 256 gives the step exactly.
            const double got = double(words[i] / 256);
            wrong += got != expected;
            sum += got - steps;
        }
        EXPECT_EQ(wrong, 0u);
        // Rounding to the nearest step leaves a mean error near zero; flooring would pull it down
        // to -0.5.
        EXPECT_NEAR(sum / double(words.size()), 0.0, 0.02); // flooring gives -0.5
    }
}

// A command line that cannot work is the user's mistake (status 2), found before anything
// is read or rendered, however far into the run it shows: empty values, types and formats
// that do not go together, channels of a pattern, rates a file header cannot hold.
TEST_F(RenderTest, CommandLinesThatCannotWorkExitWithTwo) {
    write("line.txt", kLine);
    // Every case must exit with 2 and print exactly one line. The files check shows that nothing,
    // not even an output file, was created before the refusal.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"-p '' line.txt", "-p needs a value, not an empty one"},
        {"-t '' line.txt", "-t needs a value, not an empty one"},
        {"--plugin '' line.txt", "--plugin needs a value, not an empty one"},
        {"--param= line.txt", "--param needs a value, not an empty one"},
        {"-t mp3 line.txt", "--type: 'mp3' is not wav, w64, rf64, flac, ogg, aiff, caf or au"},
        {"-o x.flac -f float line.txt",
         "x.flac: FLAC holds 16 or 24-bit samples, not float (use -f 16 or -f 24)"},
        {"--channel 2 line.txt -o x.wav",
         "--channel: line.txt is a step pattern, which has no channels"},
        {"-r 8000.9 line.txt", "-r: needs a whole number"},
        {"--rate 44100.5 line.txt", "--rate: needs a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(std::string("-q ") + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("tarvex-render: ") + c.message + "\n");
        EXPECT_EQ(files(), (std::vector<std::string>{"line.txt"}));
    }
}

TEST_F(RenderTest, VersionExitCodesAndTheDocumentationOfEveryOption) {
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    // The version line must be three dot-separated numbers followed by the libsndfile version in
    // parentheses, then nothing else.
    EXPECT_TRUE(std::regex_match(
        version.out, std::regex(R"(tarvex-render \d+\.\d+\.\d+ \(libsndfile-[^)]+\)\n)")))
        << version.out;
    // An unknown option and an unusable rate are command-line mistakes (2), while a missing input
    // file is a failure found during the run (1).
    EXPECT_EQ(run("--no-such-option").status, 2);
    EXPECT_EQ(run("--rate 5").status, 2);
    EXPECT_EQ(run("missing.txt -o out.wav").status, 1);

    // Every option that --help names is in the manual page and the README.
    const Outcome help = run("--help");
    ASSERT_EQ(help.status, 0);
    const std::string manual =
        textOf(std::string(TARVEX_SOURCE_DIR) + "/tools/render/tarvex-render.1");
    const std::string readme = textOf(std::string(TARVEX_SOURCE_DIR) + "/README.md");
    // Group 2 is an option that starts the text or follows a space or comma, so a hyphen inside a
    // word such as "step-pattern" is not collected as an option.
    const std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-z-]*))");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    // The lower bound keeps the loop from passing vacuously if the help format changed and the
    // pattern stopped matching.
    EXPECT_GE(options.size(), 20u) << help.out;
    for (const std::string& name : options) {
        // For example "--tail" becomes "\-\-tail". It is searched for after the bold font escape
        // \fB, as the manual page writes option names.
        std::string escaped; // man(7) writes each hyphen as \-
        for (const char c : name)
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find("\\fB" + escaped), std::string::npos) << name << " not in the manual";
        // README.md must show each option in code style, so the name is searched for right after a
        // backtick.
        EXPECT_NE(readme.find("`" + name), std::string::npos) << name << " not in README.md";
    }
}

#endif
