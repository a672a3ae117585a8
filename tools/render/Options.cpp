// Command-line parsing: "--name value" and "--name=value", short forms for the common ones.
#include "tools/render/Options.h"

#include "tools/common/ArgumentReader.h"
#include "tools/common/InputError.h"
#include "tools/render/DemoPattern.h"

#include <string>

namespace tools {
namespace {

// Every command-line mistake ends here as an InputError; [[noreturn]] lets branches such as the
// format check end with it and give no value.
[[noreturn]] void fail(const std::string& what) {
    throw InputError(what);
}

} // namespace

// The text is built once, as a function-local static, so the returned pointer stays valid for the
// rest of the program; the sound options' help is spliced in between the output and render options
// and the rest.
const char* usageText() {
    static const std::string text =
        std::string(R"(Usage: tarvex-render [options] [INPUT]

Renders INPUT (a Standard MIDI File or a step pattern, see
/usr/share/doc/tarvex/PATTERNS.md; - reads standard input) through a VST 2.4 or LV2
instrument into an audio file. Without INPUT it renders a built-in demo.

  -o, --output FILE       file to write, - for standard output (default: INPUT with
                          .wav, or tarvex-demo.wav); its type follows the extension:
                          .wav .w64 .rf64 .flac .ogg .aiff .caf .au
  -t, --type TYPE         file type whatever the extension: wav, w64, rf64, flac,
                          ogg, aiff, caf or au
  -f, --format F          sample format: 24 (default), 16 or float
      --no-dither         16-bit output rounded, without the default TPDF dither
      --plugin PLUGIN     instrument to load: a VST 2.4 library, an LV2 bundle folder
                          or an LV2 plug-in URI found in LV2_PATH (default: tarvex.so)
      --uri URI           the plug-in to load from an LV2 bundle that holds several
  -r, --rate HZ           sample rate, a whole number from 8000 to 384000 (default 44100)
  -b, --block FRAMES      block size, 1 to 8192 (default 512)
)") + soundOptionsHelp() +
        R"(      --save-state FILE   save the state chunk after rendering
      --channel N         play only MIDI channel N (1 to 16) of a MIDI file
      --tail SECONDS      sound kept after the last note, 0 to 60 (default 2)
      --long              allow a render longer than two hours
      --list-params       print each parameter's value and range or choices, as -p,
                          --param and --load-state leave them, and exit
      --list-programs     print the programs, the current one marked, and exit
  -q, --quiet             no summary and no progress bar; errors and warnings only
  -h, --help              print this help
  -V, --version           print the version

Exit status: 0 done, 1 the render failed (input, plug-in or output), 2 the command line
is wrong. Interrupted by a signal, it removes its unfinished file and dies by that signal.
See tarvex-render(1).
)";
    return text.c_str();
}

// An empty input means the demo, which gives kDemoName with ".wav". Otherwise the last extension
// is swapped for ".wav": "songs/take.mid" gives "songs/take.wav".
std::string defaultOutputPath(const std::string& input) {
    if (input.empty()) return std::string(kDemoName) + ".wav";
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    // A dot counts as an extension only after the first character of the last path part, so
    // ".hidden" gives ".hidden.wav" and "v1.2/take" gives "v1.2/take.wav", not "v1.wav".
    std::string stem =
        (dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1))
            ? input.substr(0, dot)
            : input;
    std::string out = stem + ".wav";
    // An input that already ends in .wav would map to itself; "a.wav" becomes "a.wav.wav", so the
    // default output never names the input.
    return out == input ? input + ".wav" : out;
}

// Arguments are read left to right, and an option handled here that is given twice keeps its last
// value. The output name is filled in only after every argument is seen, because it depends on the
// input.
Options parseOptions(int argc, const char* const* argv) {
    Options options;
    bool inputSeen = false;
    bool endOfOptions = false; // after "--" every argument is the input
    // A second bare argument is an error that quotes both names, rather than replacing the first.
    auto takeInput = [&](const std::string& arg) {
        if (inputSeen) fail("more than one input file ('" + options.input + "' and '" + arg + "')");
        options.input = arg;
        inputSeen = true;
    };
    ArgumentReader args(argc, argv);
    while (args.next()) {
        // The first "--" is consumed and only switches the mode. From then on every argument, even
        // "-x" or another "--", is taken as the input, so "-- -odd.mid" reads a file named
        // "-odd.mid".
        if (endOfOptions || args.raw() == "--") {
            if (endOfOptions) takeInput(args.raw());
            endOfOptions = true;
            continue;
        }
        const std::string& arg = args.name();
        // take and flag wrap the reader, so takeSoundOption draws its value from the same position
        // as this chain.
        const auto take = [&] { return args.take(); };
        const auto flag = [&] { return args.flag(); };

        // Options shared through SoundOptions are tried first; when that reader consumes one, the
        // render-specific chain is skipped.
        if (takeSoundOption(arg, take, options.sound)) continue;
        if (arg == "-o" || arg == "--output")
            options.output = take();
        else if (arg == "--plugin")
            options.plugin = take();
        else if (arg == "--uri")
            options.pluginUri = take();
        else if (arg == "-r" || arg == "--rate")
            // A file's header holds a whole number of hertz.
            options.sampleRate = wholeNumberArgument(arg, take(), 8000, 384000);
        else if (arg == "-b" || arg == "--block")
            options.blockSize = int(wholeNumberArgument(arg, take(), 1, 8192));
        else if (arg == "--save-state")
            options.saveState = take();
        else if (arg == "--tail")
            options.tailSec = numberArgument(arg, take(), 0, 60);
        else if (arg == "-f" || arg == "--format") {
            // "32f" is accepted beside "float"; any other value fails, naming the value.
            const std::string format = take();
            if (format == "16")
                options.format = SampleFormat::Int16;
            else if (format == "24")
                options.format = SampleFormat::Int24;
            else if (format == "float" || format == "32f")
                options.format = SampleFormat::Float32;
            else
                fail(arg + ": '" + format + "' is not 16, 24 or float");
            // This is reached only for a valid value, so formatGiven means a format was both typed
            // and understood.
            options.formatGiven = true;
        } else if (arg == "-t" || arg == "--type")
            options.type = take();
        else if (arg == "--no-dither")
            options.dither = !flag();
        else if (arg == "--channel")
            options.channel = int(wholeNumberArgument(arg, take(), 1, 16));
        else if (arg == "--long")
            options.allowLong = flag();
        else if (arg == "--list-params")
            options.listParams = flag();
        else if (arg == "--list-programs")
            options.listPrograms = flag();
        else if (arg == "-q" || arg == "--quiet")
            options.quiet = flag();
        else if (arg == "-h" || arg == "--help")
            options.help = flag();
        else if (arg == "-V" || arg == "--version")
            options.version = flag();
        else if (arg.size() > 1 && arg[0] == '-')
            fail("unknown option '" + arg + "' (see --help)");
        else
            takeInput(arg);
    }
    if (options.output.empty()) {
        // Standard input has no name to derive one from, and audio on a terminal is noise.
        if (options.input == kStandardStream && !options.listParams && !options.listPrograms &&
            !options.help && !options.version)
            fail("reading standard input needs -o FILE (or -o - for standard output)");
        // With "-" as the input, this runs only for listing, help or version, and gives "-.wav".
        options.output = defaultOutputPath(options.input);
    }
    return options;
}

} // namespace tools
