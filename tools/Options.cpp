// Command-line parsing: "--name value" and "--name=value", short forms for the common ones.
#include "tools/Options.h"

#include "tools/DemoPattern.h"
#include "tools/InputError.h"

#include <cmath>
#include <cstdlib>

namespace tools {
namespace {

// Marked noreturn so the lambdas and branches that call it need no value after the call.
[[noreturn]] void fail(const std::string& what) {
    throw InputError(what);
}

// Parses the whole text with strtod and checks it against the inclusive range; "1e3" passes as
// 1000, while "44.1k", "nan" and "inf" are rejected.
double number(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        fail(option + ": '" + text + "' is not a number");
    // The bounds are printed truncated to whole numbers, which suits the integral limits passed
    // here, e.g. "outside 8000 to 384000".
    if (value < low || value > high)
        fail(option + ": " + text + " is outside " + std::to_string(long(low)) + " to " +
             std::to_string(long(high)));
    return value;
}

} // namespace

const char* usageText() {
    return R"(Usage: tarvex-render [options] [INPUT]

Renders INPUT (a Standard MIDI File or a step pattern, see PATTERNS.md) through a
VST 2.4 instrument into a WAV file. Without INPUT it renders a built-in demo.

  -o, --output FILE       WAV file to write (default: INPUT with .wav, or tarvex-demo.wav)
      --plugin PATH       instrument to load (default: tarvex.so)
  -r, --rate HZ           sample rate, 8000 to 384000 (default 44100)
  -b, --block FRAMES      block size, 1 to 8192 (default 512)
  -p, --program P         program by name or number, as --list-programs shows
      --param NAME=VALUE  set a parameter as typed in a host, e.g. --param cutoff=30
                          (NAME: a name from --list-params, spaces optional, or its index)
      --load-state FILE   load a state chunk before rendering
      --save-state FILE   save the state chunk after rendering
      --tail SECONDS      sound kept after the last note, 0 to 60 (default 2)
  -f, --format F          24 (default), 16 or float
      --list-params       print the plug-in's parameters and exit
      --list-programs     print the plug-in's programs and exit
  -q, --quiet             print nothing but errors
  -h, --help              print this help
)";
}

// Without input, the demo's name is used. The extension is stripped only when the last dot falls
// after the first character of the last path element: "songs/a.mid" gives "songs/a.wav", while
// "v1.2/song" and "dir/.hidden" just get ".wav" appended.
std::string defaultOutputPath(const std::string& input) {
    if (input.empty()) return std::string(kDemoName) + ".wav";
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    std::string stem =
        (dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1))
            ? input.substr(0, dot)
            : input;
    std::string out = stem + ".wav";
    // An input already ending in ".wav" would map to itself, so "a.wav" yields "a.wav.wav" instead
    // of overwriting the input.
    return out == input ? input + ".wav" : out;
}

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    bool inputSeen = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only long options are split at '=', and only at the first one, so "--param=cutoff=30"
        // gives the value "cutoff=30"; "-o=x" stays whole and ends as an unknown option.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                hasValue = true;
            }
        }
        // Uses the '=' value if present, otherwise consumes the next argument by advancing i, so
        // the loop skips it; that argument is taken as is, even when it starts with '-'.
        auto take = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) fail(arg + " needs a value");
            return argv[++i];
        };
        // Rejects "--quiet=1" and similar; returns true so a call can be assigned straight to the
        // option's field.
        auto flag = [&]() {
            if (hasValue) fail(arg + " takes no value");
            return true;
        };

        if (arg == "-o" || arg == "--output")
            options.output = take();
        else if (arg == "--plugin")
            options.plugin = take();
        else if (arg == "-r" || arg == "--rate")
            options.sampleRate = number(arg, take(), 8000, 384000);
        else if (arg == "-b" || arg == "--block") {
            const double frames = number(arg, take(), 1, 8192);
            // The range is checked first, so "512.5" passes number() and fails here.
            if (frames != std::floor(frames)) fail(arg + ": needs a whole number of frames");
            options.blockSize = int(frames);
        } else if (arg == "-p" || arg == "--program")
            options.program = take();
        else if (arg == "--param") {
            const std::string setting = take();
            const std::size_t equals = setting.find('=');
            // The name before the first '=' must be non-empty; the value after it may be empty or
            // contain more '=' signs.
            if (equals == std::string::npos || equals == 0)
                fail("--param: '" + setting + "' is not NAME=VALUE");
            options.params.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (arg == "--load-state")
            options.loadState = take();
        else if (arg == "--save-state")
            options.saveState = take();
        else if (arg == "--tail")
            options.tailSec = number(arg, take(), 0, 60);
        else if (arg == "-f" || arg == "--format") {
            const std::string format = take();
            // "32f" is accepted as another spelling of float.
            if (format == "16")
                options.format = SampleFormat::Int16;
            else if (format == "24")
                options.format = SampleFormat::Int24;
            else if (format == "float" || format == "32f")
                options.format = SampleFormat::Float32;
            else
                fail(arg + ": '" + format + "' is not 16, 24 or float");
        } else if (arg == "--list-params")
            options.listParams = flag();
        else if (arg == "--list-programs")
            options.listPrograms = flag();
        else if (arg == "-q" || arg == "--quiet")
            options.quiet = flag();
        else if (arg == "-h" || arg == "--help")
            options.help = flag();
        else if (arg.size() > 1 && arg[0] == '-')
            fail("unknown option '" + arg + "' (see --help)");
        else {
            // Reached by any argument not starting with '-', or by a lone "-"; anything longer
            // that starts with '-' was already refused as an unknown option.
            if (inputSeen)
                fail("more than one input file ('" + options.input + "' and '" + arg + "')");
            options.input = arg;
            inputSeen = true;
        }
    }
    // Defaulted after the loop, so the output follows the input wherever both appear on the line.
    if (options.output.empty()) options.output = defaultOutputPath(options.input);
    return options;
}

} // namespace tools
