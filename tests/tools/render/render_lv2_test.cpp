// tarvex-render plays the LV2 bundle as it plays the VST library: for the same score,
// settings and block size both write the same samples, and a state saved under one format
// plays the same under the other. An LV2 plug-in is found by bundle, by URI in the LV2
// path, or by both; what cannot be loaded is refused with its cause.
#include <gtest/gtest.h>

#if defined(TARVEX_RENDER_PATH) && defined(TARVEX_LV2_BUNDLE_PATH)

#include "render_fixture.h"

using namespace render_fixture;

namespace {

const std::string kVst = TARVEX_PLUGIN_PATH;
const std::string kLv2 = TARVEX_LV2_BUNDLE_PATH;
constexpr const char* kUri = "urn:tarvex:bass-line";

// Notes with accents and a slide, and the messages a render passes on but that change no
// parameter: a program change (one data byte), pitch bend, and all notes off mid-note.
std::string midiWithOtherMessages() {
    const unsigned char bytes[] = {
        'M',  'T',  'h', 'd', 0,    0,    0,  6,   0,    0,    0,    1,   0, 96, //
        'M',  'T',  'r', 'k', 0,    0,    0,  43,                                //
        0x00, 0xC0, 3,                                                           // program change
        0x00, 0x90, 36,  120, 0x30, 0x90, 43, 60,  // second note overlaps: a slide
        0x08, 0x80, 36,  0,   0x10, 0xE0, 0,  80,  // pitch bend
        0x10, 0x80, 43,  0,   0x00, 0x90, 48, 127, //
        0x18, 0xB0, 123, 0,                        // all notes off while C3 sounds
        0x18, 0x90, 31,  90,  0x30, 0x80, 31, 0,   0x00, 0xFF, 0x2F, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A bundle describing plug-ins whose binary is never loaded: lilv reads the description
// first, and the renderer refuses what is no instrument before any code runs.
std::string turtleBundle(const std::string& plugins) {
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
           "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n" +
           plugins;
}

std::string pluginTurtle(const std::string& uri, bool midiIn, bool audioOut) {
    std::string ports;
    int index = 0;
    if (midiIn)
        ports += " lv2:port [ a lv2:InputPort, atom:AtomPort ; atom:bufferType atom:Sequence ;"
                 " atom:supports midi:MidiEvent ; lv2:index " +
                 std::to_string(index++) + " ; lv2:symbol \"midi\" ; lv2:name \"MIDI\" ] ;";
    ports += " lv2:port [ a lv2:InputPort, lv2:AudioPort ; lv2:index " + std::to_string(index++) +
             " ; lv2:symbol \"in\" ; lv2:name \"In\" ] ;";
    if (audioOut)
        ports += " lv2:port [ a lv2:OutputPort, lv2:AudioPort ; lv2:index " +
                 std::to_string(index++) + " ; lv2:symbol \"out\" ; lv2:name \"Out\" ] ;";
    return "<" + uri + "> a lv2:Plugin ; lv2:binary <missing.so> ;" + ports +
           " doap:name \"Fixture\" .\n";
}

class Lv2RenderTest : public RenderTest {
  protected:
    // Renders `args` as 32-bit float through `plugin` into `name`.
    void render(const std::string& plugin, const std::string& args, const std::string& name) {
        const Outcome r =
            run("-q -f float --plugin '" + plugin + "' -o '" + path(name) + "' " + args);
        ASSERT_EQ(r.status, 0) << plugin << " " << args << "\n" << r.err;
    }

    // The same samples, sample for sample: the first difference and the largest one.
    void expectSameSamples(const std::string& a, const std::string& b) {
        const Wav x = readWav(path(a)), y = readWav(path(b));
        ASSERT_EQ(x.info.frames, y.info.frames);
        ASSERT_EQ(x.info.channels, y.info.channels);
        ASSERT_GT(x.peak, 0.01) << a << " is silent";
        std::size_t first = x.samples.size();
        double largest = 0.0;
        for (std::size_t i = 0; i < x.samples.size(); ++i) {
            const double difference = std::fabs(double(x.samples[i]) - double(y.samples[i]));
            if (difference > 0.0 && first == x.samples.size()) first = i;
            largest = std::max(largest, difference);
        }
        EXPECT_EQ(first, x.samples.size())
            << a << " and " << b << " first differ at sample " << first;
        EXPECT_EQ(largest, 0.0) << a << " and " << b;
    }

    // Both formats render `args`; their samples must be the same.
    void expectFormatsAgree(const std::string& args) {
        SCOPED_TRACE(args);
        render(kVst, args, "vst.wav");
        render(kLv2, args, "lv2.wav");
        expectSameSamples("vst.wav", "lv2.wav");
    }
};

TEST_F(Lv2RenderTest, BothFormatsRenderTheSameSamples) {
    write("song.mid", midiWithOtherMessages());
    write("line.txt", "tempo 132\nset cutoff 20\nC2:A C2 D#2:S F2 . G2:A -\n"
                      "set envmod 90\nset decay 1200\nset wave square\nC3 C2:S C3:A .\n");
    const std::string cases[] = {
        "",                                                       // the demo
        "-b 64 --tail 1",                                         // the demo in small blocks
        "-b 1000 --tail 1",                                       // and in large ones
        "-r 48000 line.txt",                                      // set lines on the way
        "-b 37 line.txt --param drive=60 --param drivetype=Fold", // and on top of --param
        "song.mid --param cutoff=35 --param reso=90 --param 'Env Mod=80' --tail 0.5",
        "-b 256 song.mid --param 'accent threshold=64' --param glideback=on --param 'slide "
        "time=40'",
        // Values out of range are kept within it by both, at either end.
        "line.txt --param cutoff=150 --param decay=5 --param tune=-40 --param volume=+100",
    };
    for (const std::string& args : cases)
        expectFormatsAgree(args);
}

// Every factory program sounds the same in both formats: the LV2 suite renders each one
// through lilv against the VST library (Lv2MatchesVst.EveryFactoryProgramOnTheDemo). What
// the renderer adds is the choice: an LV2 program by its name, and by its number as listed,
// plays the VST program of that name.
TEST_F(Lv2RenderTest, AnLv2ProgramIsChosenByNameOrByItsListedNumber) {
    // An LV2 preset's number is its place in the order of the labels, as listed.
    const Outcome listed = run("--plugin '" + kLv2 + "' --list-programs -p Squelch");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "  0   Driven\n  1   Everybody Needs\n  2   Higher State\n  3   Init\n"
                          "  4   Raw Chicago\n  5   Rubber\n  6 * Squelch\n");
    render(kVst, "--tail 0.5 -p 'Raw Chicago'", "vst.wav");
    render(kLv2, "--tail 0.5 -p 'Raw Chicago'", "lv2.wav");
    expectSameSamples("vst.wav", "lv2.wav");
    render(kLv2, "--tail 0.5 -p 4", "lv2.wav");
    expectSameSamples("vst.wav", "lv2.wav");
}

TEST_F(Lv2RenderTest, AStateFileMovesBetweenTheFormats) {
    write("line.txt", "tempo 125\nC2:A D#2:S G2 C3 . C2:A - A#1:S\n");
    const std::string line = " --tail 0.5 line.txt";
    // The same settings give the same chunk under both formats.
    const std::string settings =
        " --param cutoff=27 --param reso=85 --param decay=900 --param wave=square";
    render(kVst, "--save-state vst.state" + settings + line, "a.wav");
    render(kLv2, "--save-state lv2.state" + settings + line, "b.wav");
    expectSameSamples("a.wav", "b.wav");
    EXPECT_EQ(read("vst.state"), read("lv2.state"));

    // A state made under each format, with a program and values on top, sounds the same
    // loaded under either, and again with a program and a value on top of it; the one
    // saved under LV2 and the one saved under VST bring back the same sound.
    render(kVst, "-p Squelch --param drive=40 --save-state from-vst.state" + line, "c.wav");
    render(kLv2, "-p Squelch --param drive=40 --save-state from-lv2.state" + line, "d.wav");
    expectSameSamples("c.wav", "d.wav");
    for (const char* state : {"from-vst.state", "from-lv2.state"}) {
        SCOPED_TRACE(state);
        for (const std::string extra : {"", " -p Init --param cutoff=50"}) {
            const std::string args = std::string("--load-state ") + state + extra + line;
            expectFormatsAgree(args);
        }
        render(kLv2, std::string("--load-state ") + state + line, "e.wav");
        expectSameSamples("c.wav", "e.wav");
    }
    // A control set to the value it held before the load still moves the plug-in: the
    // loaded state set Cutoff, the port's default is 50.
    render(kVst, "--load-state from-vst.state --param cutoff=50" + line, "f.wav");
    render(kLv2, "--load-state from-vst.state --param cutoff=50" + line, "g.wav");
    expectSameSamples("f.wav", "g.wav");

    // LV2 cannot report what a state set; the listing says so instead of showing defaults.
    const Outcome listed =
        run("--plugin '" + kLv2 + "' --load-state vst.state --param reso=10 --list-params");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Cutoff               (as the state set it)"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Resonance            10%"), std::string::npos) << listed.out;

    const Outcome refused = run("--plugin '" + kLv2 + "' --load-state line.txt" + line);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarvex-render: line.txt: the plug-in refused this state chunk\n");
}

TEST_F(Lv2RenderTest, ParametersAreTypedAndCheckedAsForTheVstLibrary) {
    write("line.txt", "C2 D#2 G2\n");
    // Where the two formats show a value alike, they say the same about it.
    const char* const same[] = {"cutoff=150",
                                "cutoff=-10",
                                "decay=2s",
                                "decay=5000",
                                "wave=SQUARE",
                                "drivetype=fold",
                                "glideback=on",
                                "wave=triangle",
                                "cutoff=inf",
                                "cutoff=loud",
                                "Env Mod=101",
                                "theme=black",
                                "Accent Threshold=64.3",
                                "accent thr=64.7",
                                "accent threshold=64",
                                "decay=500.4"};
    for (const char* setting : same) {
        SCOPED_TRACE(setting);
        const std::string args = std::string("-q -o out.wav line.txt --param '") + setting + "'";
        const Outcome vst = run("--plugin '" + kVst + "' " + args);
        const Outcome lv2 = run("--plugin '" + kLv2 + "' " + args);
        EXPECT_EQ(lv2.status, vst.status);
        EXPECT_EQ(lv2.err, vst.err);
    }
    // Ports are also found by symbol; values are in the port's own unit.
    const Outcome bySymbol = run("--plugin '" + kLv2 +
                                 "' --param accthresh=140 --param "
                                 "envmod=0.5 --list-params");
    EXPECT_EQ(bySymbol.err, "tarvex-render: warning: --param accthresh=140: Accent Threshold set "
                            "to 127, its maximum\n");
    EXPECT_NE(bySymbol.out.find("Env Mod              0.5%"), std::string::npos) << bySymbol.out;
}

// The bundle's binary and Turtle are the plug-in, as the VST library is: no output may
// replace them.
TEST_F(Lv2RenderTest, TheBundlesFilesAreProtectedFromTheOutputs) {
    write("line.txt", "C2 D2\n");
    fs::copy(kLv2, path("copy.lv2"));
    for (const char* file : {"tarvex.so", "tarvex.ttl", "manifest.ttl", "presets.ttl"}) {
        SCOPED_TRACE(file);
        const std::string before = read(std::string("copy.lv2/") + file);
        for (const std::string option : {"-t wav -o", "-o out.wav --save-state"}) {
            const Outcome r = run("-q line.txt --plugin copy.lv2 " + option + " copy.lv2/" + file);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("tarvex-render: copy.lv2/") + file +
                                 ": is also the plug-in; refusing to overwrite it (give " +
                                 option.substr(option.rfind(' ') + 1) + " another name)\n");
        }
        EXPECT_EQ(read(std::string("copy.lv2/") + file), before);
    }
}

TEST_F(Lv2RenderTest, APluginIsFoundByBundleByUriOrByBoth) {
    write("line.txt", "C2:A D#2:S G2\n");
    const std::string parent = fs::path(kLv2).parent_path().string();
    render(kLv2, "line.txt", "bundle.wav");
    // By URI in LV2_PATH, by URI within the bundle, and the bundle by a plain name.
    const Outcome byUri = shell("LV2_PATH='" + parent + "' \"$R\" -q -f float --plugin " + kUri +
                                " -o uri.wav line.txt");
    ASSERT_EQ(byUri.status, 0) << byUri.err;
    render(kLv2, std::string("--uri ") + kUri + " line.txt", "both.wav");
    fs::create_directory_symlink(kLv2, path("tarvex.lv2"));
    render("tarvex.lv2", "line.txt", "plain.wav");
    for (const char* name : {"uri.wav", "both.wav", "plain.wav"})
        expectSameSamples("bundle.wav", name);

    fs::create_directories(path("empty"));
    fs::create_directories(path("effect.lv2"));
    write("effect.lv2/manifest.ttl", turtleBundle(pluginTurtle("urn:fixture:effect", false, true)));
    fs::create_directories(path("two.lv2"));
    write("two.lv2/manifest.ttl", turtleBundle(pluginTurtle("urn:fixture:effect", false, true) +
                                               pluginTurtle("urn:fixture:meter", true, false)));
    struct Case {
        std::string command;
        std::string message; // standard error after "tarvex-render: "
    };
    const Case cases[] = {
        {"--plugin empty", "empty: is a folder but not an LV2 bundle (it has no manifest.ttl)"},
        {"--plugin tarvex.lv2 --uri urn:fixture:none",
         "tarvex.lv2: the LV2 bundle has no plug-in urn:fixture:none (it holds " +
             std::string(kUri) + ")"},
        {"--plugin urn:fixture:none",
         "urn:fixture:none: no LV2 plug-in with this URI in LV2_PATH " + path("empty")},
        {"--plugin effect.lv2",
         "effect.lv2 (urn:fixture:effect): is not an instrument: it has no MIDI input"},
        {"--plugin two.lv2",
         "two.lv2: the LV2 bundle holds 2 plug-ins; name the one to load by its URI: "
         "urn:fixture:effect, urn:fixture:meter"},
        {"--plugin two.lv2 --uri urn:fixture:meter",
         "two.lv2 (urn:fixture:meter): is not an instrument: it has no audio output"},
        {"--plugin '" + kVst + "' --uri " + kUri,
         "--uri " + std::string(kUri) + ": chooses a plug-in within an LV2 bundle, but " + kVst +
             " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome r =
            shell("LV2_PATH='" + path("empty") + "' \"$R\" -q -o out.wav line.txt " + c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarvex-render: " + c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

} // namespace

#endif
