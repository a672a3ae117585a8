// The renderer's command line and its summary figures.
#include "tools/common/InputError.h"
#include "tools/render/Levels.h"
#include "tools/render/Options.h"
#include "tools/render/Progress.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// args is taken by value, so prepending the program name as argv[0] leaves the caller's list
// alone. parseOptions then receives it the way main receives argc and argv.
tools::Options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tarvex-render");
    return tools::parseOptions(int(args.size()), args.data());
}

} // namespace

// With no arguments there is no input, and the output falls back to the demo file name at 44.1 kHz
// with 24-bit integer samples.
TEST(Options, DefaultsAndEveryOption) {
    const tools::Options d = parse({});
    EXPECT_EQ(d.input, "");
    EXPECT_EQ(d.output, "tarvex-demo.wav");
    EXPECT_EQ(d.sampleRate, 44100.0);
    EXPECT_EQ(d.format, tools::SampleFormat::Int24);

    // Mixes both value spellings, separate (-r 48000) and joined (--block=64), and gives --param
    // twice. Each --param is split at '=' into name and value, spaces inside kept, in the order
    // given.
    const tools::Options o =
        parse({"--plugin", "/x/peer.so", "-r", "48000", "--block=64", "-p", "Everybody Needs",
               "--param", "Env Mod=75 %", "--param=3=1", "--load-state", "a.bin",
               "--save-state=b.bin", "--tail", "0.5", "-f", "float", "-q", "songs/acid.mid"});
    EXPECT_EQ(o.plugin, "/x/peer.so");
    EXPECT_EQ(o.sampleRate, 48000.0);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(o.sound.program, "Everybody Needs");
    ASSERT_EQ(o.sound.params.size(), 2u);
    EXPECT_EQ(o.sound.params[0].first, "Env Mod");
    EXPECT_EQ(o.sound.params[0].second, "75 %");
    EXPECT_EQ(o.sound.params[1].first, "3");
    EXPECT_EQ(o.sound.params[1].second, "1");
    EXPECT_EQ(o.sound.loadState, "a.bin");
    EXPECT_EQ(o.saveState, "b.bin");
    EXPECT_EQ(o.tailSec, 0.5);
    EXPECT_EQ(o.format, tools::SampleFormat::Float32);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.input, "songs/acid.mid");
    // No -o was given, so the output comes from the input path with its extension swapped for
    // .wav.
    EXPECT_EQ(o.output, "songs/acid.wav");
    EXPECT_TRUE(o.formatGiven);
    EXPECT_TRUE(o.dither);
    EXPECT_EQ(o.channel, 0);

    const tools::Options more =
        parse({"-t", "flac", "--no-dither", "--channel=10", "-o", "-", "--", "-"});
    EXPECT_EQ(more.type, "flac");
    EXPECT_FALSE(more.dither);
    // No -f here, so formatGiven stays false although format has its default. Channel 10 is kept
    // as given, while the 0 seen earlier is the unset value that --channel itself rejects.
    EXPECT_FALSE(more.formatGiven);
    EXPECT_EQ(more.channel, 10);
    EXPECT_EQ(more.output, "-");
    EXPECT_EQ(more.input, "-"); // after "--" even "-x" would be a file name
    EXPECT_EQ(parse({"--", "-odd.txt"}).input, "-odd.txt");
    EXPECT_TRUE(parse({"-V"}).version);
    EXPECT_TRUE(parse({"--version"}).version);
}

// Only an extension in the last path component is replaced: the dot in "dir.v2" is left, and
// ".hidden" gains .wav. A .wav input gets a second .wav, so the output never names the input, and
// an empty input gives the demo name.
TEST(Options, DefaultOutputNeverOverwritesTheInput) {
    const std::pair<const char*, const char*> cases[] = {{"line.txt", "line.wav"},
                                                         {"dir.v2/line", "dir.v2/line.wav"},
                                                         {".hidden", ".hidden.wav"},
                                                         {"take.wav", "take.wav.wav"},
                                                         {"", "tarvex-demo.wav"}};
    for (const auto& [input, output] : cases)
        EXPECT_EQ(tools::defaultOutputPath(input), output);
}

// Each entry pairs arguments with the whole InputError message expected. Ranges are checked just
// outside their ends: 8000 to 384000 for the rate, 1 to 8192 for the block and 1 to 16 for the
// channel.
TEST(Options, RejectsWhatItDoesNotUnderstand) {
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"--rate", "44k"}, "--rate: '44k' is not a number"},
        {{"-r", "1000"}, "-r: 1000 is outside 8000 to 384000"},
        {{"--block", "0"}, "--block: 0 is outside 1 to 8192"},
        {{"--block", "1.5"}, "--block: needs a whole number"},
        {{"--channel", "17"}, "--channel: 17 is outside 1 to 16"},
        {{"--channel", "0"}, "--channel: 0 is outside 1 to 16"},
        {{"--no-dither=1"}, "--no-dither takes no value"},
        {{"-"}, "reading standard input needs -o FILE (or -o - for standard output)"},
        {{"--format", "8"}, "--format: '8' is not 16, 24 or float"},
        {{"--param", "cutoff"}, "--param: 'cutoff' is not NAME=VALUE"},
        {{"--param", "=3"}, "--param: '=3' is not NAME=VALUE"},
        {{"--output"}, "--output needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--sample-rate", "1"}, "unknown option '--sample-rate' (see --help)"},
        {{"a.mid", "b.mid"}, "more than one input file ('a.mid' and 'b.mid')"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        try {
            parse(args);
            ADD_FAILURE() << "parsed without an error";
        } catch (const tools::InputError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// A 1 kHz tone sampled at 48 kHz has 48 samples a cycle, so the buffer holds 1000 whole cycles.
// Its RMS is therefore 0.5 over root two, about -9.03 dB, and its peak of 0.5 is about -6.02 dB,
// printed as "-6.0".
TEST(Levels, PeakAndRmsOfASineAndOfSilence) {
    std::vector<float> sine(48000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
    tools::LevelMeter meter;
    // Feeding the two halves through separate add calls checks that the meter carries its sums and
    // maximum across calls.
    meter.add(sine.data(), sine.size() / 2);
    meter.add(sine.data() + sine.size() / 2, sine.size() / 2);
    EXPECT_NEAR(meter.peakDb(), 20 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(meter.rmsDb(), 20 * std::log10(0.5 / std::sqrt(2.0)), 1e-4);
    EXPECT_EQ(tools::formatDb(meter.peakDb()), "-6.0");

    const tools::LevelMeter silent;
    EXPECT_EQ(tools::formatDb(silent.peakDb()), "-inf");
    EXPECT_EQ(tools::formatDb(silent.rmsDb()), "-inf");
    // Durations print as minutes, seconds and milliseconds, with hours in front only from an hour
    // up. 3600*33+1200.5 s is 33 h 20 min 0.5 s, and 0.0004 s rounds to 0:00.000.
    EXPECT_EQ(tools::formatDuration(65.25), "1:05.250");
    EXPECT_EQ(tools::formatDuration(0.0004), "0:00.000");
    EXPECT_EQ(tools::formatDuration(3600 * 33 + 1200.5), "33:20:00.500");
}

// The bar has 40 cells, so 25% fills 10. The time left is elapsed time scaled by the part still to
// go: 30 s * 0.75 / 0.25 = 90 s, shown as 1:30. At 0% nothing can be scaled, and "?" stands in its
// place.
TEST(Progress, ShowsElapsedAndRemainingTime) {
    EXPECT_EQ(tools::progressLine(0.25, 30.0),
              "[##########------------------------------]  25%  0:30 elapsed, 1:30 left");
    EXPECT_EQ(tools::progressLine(0.5, 3600.0),
              "[####################--------------------]  50%  1:00:00 elapsed, 1:00:00 left");
    EXPECT_EQ(tools::progressLine(0.0, 0.0),
              "[----------------------------------------]   0%  0:00 elapsed, ? left");
}

// The line fits the terminal (its last column left free, so it never wraps): the bar
// narrows, then goes, then the text is cut.
TEST(Progress, FitsTheTerminalsWidth) {
    // The full line is 72 characters: a 42-character bar plus 30 of text. At 60 columns the bar
    // gets 27 cells and the line is 59; at 43 it gets 10 cells and the line is 42. At 42 columns a
    // 10-cell bar no longer fits, so the bar goes and the text keeps one leading space (29
    // characters). At 20 columns the text is cut to 19.
    const struct {
        int columns;
        const char* line;
    } cases[] = {
        {200, "[##########------------------------------]  25%  0:30 elapsed, 1:30 left"},
        {60, "[######---------------------]  25%  0:30 elapsed, 1:30 left"},
        {45, "[###---------]  25%  0:30 elapsed, 1:30 left"},
        {43, "[##--------]  25%  0:30 elapsed, 1:30 left"},
        {42, " 25%  0:30 elapsed, 1:30 left"},
        {20, " 25%  0:30 elapsed,"},
        {1, ""},
        {0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = tools::progressLine(0.25, 30.0, c.columns);
        EXPECT_EQ(line, c.line);
        // Taking the max with 1 turns the 0-column case into a check that the line is empty.
        EXPECT_LT(int(line.size()), std::max(c.columns, 1));
    }
}
