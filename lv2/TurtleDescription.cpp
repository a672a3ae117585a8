// Turtle for the bundle: the manifest, the plug-in with its ports, and the programs as
// presets. Every number is written so that it reads back as the same float.
#include "lv2/TurtleDescription.h"

#include "lv2/PortLayout.h"
#include "params/ParamMapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tarvexlv2 {

namespace {

// Every Turtle document built here begins with these prefixes, so each generated file can use
// short names such as lv2:, pset: and units: on its own.
const char* const kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                              "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                              "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Wraps text as a Turtle string literal, with a backslash before each double quote and each
// backslash; every other character is copied unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string uriRef(const std::string& uri) {
    return "<" + uri + ">";
}

// The LV2 unit for the parameter's unit label; empty when there is none to name.
const char* lv2Unit(const std::string& unit) {
    if (unit == "dB") return "units:db";
    if (unit == "%") return "units:pc";
    if (unit == "ms") return "units:ms";
    if (unit == "st") return "units:semitone12TET";
    return "";
}

// Letters and digits are lowercased, and each run of other characters becomes one '-', never a
// leading one: "Everybody Needs!" grows to "everybody", then "everybody-", "everybody-needs" and
// "everybody-needs-".
std::string presetSlug(const std::string& name) {
    std::string slug;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            slug += static_cast<char>(std::tolower(u));
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    // A trailing run of other characters leaves one '-' at the end, and this removes it, so
    // "everybody-needs-" becomes "everybody-needs".
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return slug;
}

// A choice between "Off" and "On" is a switch to a host, not a list.
bool isOffOnChoice(const mpc::ParamDescriptor& d) {
    return d.kind == mpc::ParamKind::Choice && d.choices.size() == 2 && d.choices[0] == "Off" &&
           d.choices[1] == "On";
}

// Compares bit patterns, not values, so 0.0 and -0.0 count as different; preset values must map
// back exactly, not merely compare equal.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A plain value whose normalized form is exactly `normalized`, trying the program's
// own value first, then toPlain's answer rounded to the displayed decimals, then
// toPlain's answer and its neighbours.
bool exactPlain(const mpc::ParamDescriptor& d, float normalized, const float* preferred,
                float& plain) {
    // toPlain's answer may map back to a normalized value a few steps off, so every candidate
    // below is checked by converting it back with toNormalized.
    const float guess = mpc::toPlain(d, normalized);
    // Precision is clamped to 0..6 decimals. With precision 2 the scale is 100, and a guess of
    // 12.3456 rounds to 1235 / 100 = 12.35, the value as displayed.
    const float scale = std::pow(10.0f, static_cast<float>(std::clamp(d.precision, 0, 6)));
    const float rounded = std::round(guess * scale) / scale;
    // The program's stored value is tried first, so a preset lists the number the program was
    // written with rather than an equivalent neighbour.
    for (const float* candidate : {preferred, &rounded}) {
        if (candidate != nullptr && sameBits(mpc::toNormalized(d, *candidate), normalized)) {
            plain = *candidate;
            return true;
        }
    }
    float up = guess;
    float down = guess;
    // Widens the search by one float step in each direction per round, trying up before down, for
    // at most 64 steps each way; if nothing maps exactly, the caller gets false.
    for (int step = 0; step < 64; ++step) {
        if (sameBits(mpc::toNormalized(d, up), normalized)) return plain = up, true;
        if (sameBits(mpc::toNormalized(d, down), normalized)) return plain = down, true;
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
    }
    return false;
}

// Writes one control port as a blank node. The caller passes indices in PortLayout order, the same
// order Lv2Instance::connect uses to find the parameter.
void appendControlPort(std::string& out, std::uint32_t index, const mpc::ParamDescriptor& d,
                       bool isInput) {
    out += "    lv2:port [\n";
    out += isInput ? "        a lv2:InputPort, lv2:ControlPort ;\n"
                   : "        a lv2:OutputPort, lv2:ControlPort ;\n";
    out += "        lv2:index " + std::to_string(index) + " ;\n";
    out += "        lv2:symbol " + quoted(d.id) + " ;\n";
    out += "        lv2:name " + quoted(d.name) + " ;\n";
    out += "        lv2:default " + turtleNumber(d.defaultValue) + " ;\n";
    out += "        lv2:minimum " + turtleNumber(d.minValue) + " ;\n";
    // lv2:maximum ends with no separator, because each optional part below opens with its own "
    // ;"; the node stays well formed whichever parts are present.
    out += "        lv2:maximum " + turtleNumber(d.maxValue);
    std::vector<std::string> properties;
    switch (d.kind) {
    case mpc::ParamKind::Integer:
        properties.push_back("lv2:integer");
        break;
    case mpc::ParamKind::Toggle:
        properties.push_back("lv2:toggled");
        break;
    // A choice is an integer index. An Off/On pair is marked as a toggle, and any other list as an
    // enumeration whose scale points are written further down.
    case mpc::ParamKind::Choice:
        properties.push_back("lv2:integer");
        properties.push_back(isOffOnChoice(d) ? "lv2:toggled" : "lv2:enumeration");
        break;
    case mpc::ParamKind::Continuous:
        // A continuous parameter with the whole-number input role is declared to hosts as
        // integer-valued.
        if (d.portRole == mpc::PortRole::WholeNumberInput) properties.push_back("lv2:integer");
        // A logarithmic scale is declared only when both bounds are positive, since a logarithmic
        // scale cannot reach zero or negative values.
        if (d.logarithmic && d.minValue > 0 && d.maxValue > 0)
            properties.push_back("pprops:logarithmic");
        break;
    }
    // Only input ports carry notAutomatic; output ports are never marked.
    if (isInput && !d.automatable) properties.push_back("pprops:notAutomatic");
    // The first property opens lv2:portProperty and the rest follow after commas, for example
    // "lv2:portProperty lv2:integer, lv2:enumeration".
    for (std::size_t i = 0; i < properties.size(); ++i)
        out += (i == 0 ? " ;\n        lv2:portProperty " : ", ") + properties[i];
    if (const char* unit = lv2Unit(d.unit); *unit != '\0')
        out += std::string(" ;\n        units:unit ") + unit;
    // Each scale point's value is the choice's position, 0 for the first label, matching the
    // integer index the port carries.
    if (d.kind == mpc::ParamKind::Choice) {
        for (std::size_t i = 0; i < d.choices.size(); ++i) {
            out += i == 0 ? " ;\n        lv2:scalePoint " : ", ";
            out +=
                "[ rdfs:label " + quoted(d.choices[i]) + " ; rdf:value " + std::to_string(i) + " ]";
        }
    }
    out += "\n    ] ;\n";
}

} // namespace

// Tries 0, 1, 2 and more decimals until strtof gives back the same float. For 0.1f, 0 decimals
// print "0", which reads back as 0; 1 decimal prints "0.1", which reads back as 0.1f, so "0.1" is
// kept.
std::string turtleNumber(float value) {
    // Plain decimals with as few digits as read back exactly; a float too small for
    // that in 45 decimals (none of ours) falls back to an exponent, which is exact.
    char text[128];
    bool exact = false;
    for (int decimals = 0; decimals <= 45 && !exact; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        exact = std::strtof(text, nullptr) == value;
    }
    if (!exact) std::snprintf(text, sizeof text, "%.9e", static_cast<double>(value));
    std::string out = text;
    // Turtle reads "50" as an integer; a decimal point keeps every value a decimal.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// Builds one entry for each program that also has a preset: its number, URI, label, and the plain
// values of exactly those input-port parameters the program sets. The factory is called three
// times per program, and its result is used without a null check.
std::vector<PresetPorts> presetPorts(PluginFactory factory) {
    std::unique_ptr<mpc::Plugin> probe(factory());
    std::vector<PresetPorts> result;
    for (std::int32_t p = 0; p < probe->getProgramCount() && p < probe->parameters.presetCount();
         ++p) {
        // Two instances that differ in every parameter before the program: afterwards
        // they agree exactly on the parameters the program wrote.
        std::unique_ptr<mpc::Plugin> a(factory());
        std::unique_ptr<mpc::Plugin> b(factory());
        // b is placed in the other half of the range from a on every parameter: if a is at 0.3, b
        // goes to 1.0; if a is at 0.7, b goes to 0.0.
        for (std::int32_t k = 0; k < b->getParameterCount(); ++k)
            b->setParameterNormalized(k, a->getParameterNormalized(k) < 0.5f ? 1.0f : 0.0f);
        // The same program applied to both makes every parameter it writes identical in the two
        // instances. A parameter that still differs was not touched by the program and is skipped
        // below.
        a->setProgram(p);
        b->setProgram(p);

        const mpc::Preset& preset = a->parameters.preset(p);
        PresetPorts ports;
        ports.uri = kPresetUriPrefix + presetSlug(preset.name);
        ports.label = preset.name;
        ports.program = p;
        const PortLayout layout(a->parameters);
        for (std::uint32_t i = 0; i < layout.inputCount(); ++i) {
            const std::int32_t k = layout.inputParameter(i);
            const std::string& id = a->parameters.descriptor(k).id;
            const float written = a->getParameterNormalized(k);
            if (!sameBits(written, b->getParameterNormalized(k))) continue;
            const auto index = static_cast<std::size_t>(k);
            // The program's stored value is offered as the preferred plain value only when the
            // preset holds one at this parameter index.
            const float* preferred = index < preset.values.size() ? &preset.values[index] : nullptr;
            float plain = 0.0f;
            // Throwing stops generation rather than writing a port value that would not reproduce
            // the program's normalized value bit for bit.
            if (!exactPlain(a->parameters.descriptor(index), written, preferred, plain))
                throw std::runtime_error("no plain value maps to program " + preset.name + "'s " +
                                         id);
            ports.values.emplace_back(id, plain);
        }
        result.push_back(std::move(ports));
    }
    return result;
}

// Names the binary and the plug-in's description file, and points each preset to presets.ttl, so a
// host can find them all from the manifest alone.
std::string manifestTtl(const mpc::Plugin&, const std::vector<PresetPorts>& presets) {
    std::string out = kPrefixes;
    out += uriRef(kPluginUri) + "\n    a lv2:Plugin ;\n    lv2:binary <" + kBinaryName +
           "> ;\n    rdfs:seeAlso <tarvex.ttl> .\n";
    for (const PresetPorts& preset : presets) {
        out += "\n" + uriRef(preset.uri) + "\n    a pset:Preset ;\n    lv2:appliesTo " +
               uriRef(kPluginUri) + " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
    return out;
}

std::string pluginTtl(const mpc::Plugin& plugin) {
    std::string out = kPrefixes;
    out += uriRef(kPluginUri) + "\n";
    out += "    a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n";
    out += "    doap:name " + quoted(plugin.productName) + " ;\n";
    out += "    doap:maintainer [ foaf:name " + quoted(plugin.vendorName) + " ] ;\n";
    out += "    doap:license <http://opensource.org/licenses/isc> ;\n";
    // LV2 reads an odd minor version as a development build, so the release's major and
    // minor numbers (version 2120 is 2.1.2) become an even number that grows with each
    // release; the micro version is the release's own.
    const std::int32_t major = plugin.version / 1000;
    // Decimal digits of version: 2120 gives major 2, minor 1 and micro 2, so lv2:minorVersion is 2
    // * (100 * 2 + 1) = 402 and lv2:microVersion is 2.
    const std::int32_t minor = plugin.version / 100 % 10;
    const std::int32_t micro = plugin.version / 10 % 10;
    out += "    lv2:minorVersion " + std::to_string(2 * (100 * major + minor)) + " ;\n";
    out += "    lv2:microVersion " + std::to_string(micro) + " ;\n";
    out += "    rdfs:comment \"Monophonic bass-line synthesizer with per-note accent and "
           "slide.\" ;\n";
    out += "    lv2:requiredFeature urid:map ;\n";
    out += "    lv2:optionalFeature lv2:hardRTCapable, opts:options ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength ;\n";
    out += "    lv2:extensionData state:interface ;\n";
    // The one atom input port declares both kinds of event that readSequence handles: MIDI events
    // and time:Position objects.
    out += "    lv2:port [\n"
           "        a lv2:InputPort, atom:AtomPort ;\n"
           "        atom:bufferType atom:Sequence ;\n"
           "        atom:supports midi:MidiEvent, time:Position ;\n"
           "        lv2:designation lv2:control ;\n"
           "        lv2:index " +
           std::to_string(kPortMidiIn) +
           " ;\n"
           "        lv2:symbol \"midi_in\" ;\n"
           "        lv2:name \"MIDI In\"\n"
           "    ] ;\n";
    // Symbol and name of each audio output, in the order of the port indices starting at
    // kPortAudioLeft.
    const char* const audio[][2] = {{"out_left", "Left"}, {"out_right", "Right"}};
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        out += "    lv2:port [\n"
               "        a lv2:OutputPort, lv2:AudioPort ;\n"
               "        lv2:index " +
               std::to_string(kPortAudioLeft + ch) +
               " ;\n"
               "        lv2:symbol " +
               quoted(audio[ch][0]) +
               " ;\n"
               "        lv2:name " +
               quoted(audio[ch][1]) +
               "\n"
               "    ] ;\n";
    }
    // Control ports are numbered from kFirstControlPort, all inputs first and then all outputs,
    // the same layout Lv2Instance builds from the same parameters.
    const PortLayout layout(plugin.parameters);
    std::uint32_t port = kFirstControlPort;
    for (std::uint32_t i = 0; i < layout.inputCount(); ++i)
        appendControlPort(out, port++, plugin.parameters.descriptor(layout.inputParameter(i)),
                          true);
    for (std::uint32_t i = 0; i < layout.outputCount(); ++i)
        appendControlPort(out, port++, plugin.parameters.descriptor(layout.outputParameter(i)),
                          false);
    // The last " ;" closes the statement instead.
    out.replace(out.size() - 3, 3, " .\n");
    return out;
}

// Declares the program property first, then each preset with its label, its program number as an
// xsd:int state value (read by Lv2Instance::restore as an atom:Int), and its port values.
std::string presetsTtl(const std::vector<PresetPorts>& presets) {
    std::string out = kPrefixes;
    out += uriRef(kProgramUri) +
           "\n    a rdf:Property ;\n    rdfs:label \"program\" ;\n"
           "    rdfs:comment \"The factory program a preset is: applying the preset changes to "
           "this program, as a VST host's program change does.\" ;\n"
           "    rdfs:range xsd:int .\n\n";
    for (const PresetPorts& preset : presets) {
        out += uriRef(preset.uri) + "\n    a pset:Preset ;\n    lv2:appliesTo " +
               uriRef(kPluginUri) + " ;\n    rdfs:label " + quoted(preset.label);
        // Applying the preset is the program change; the port values follow it.
        out += " ;\n    state:state [ " + uriRef(kProgramUri) + " \"" +
               std::to_string(preset.program) + "\"^^xsd:int ]";
        // Only the input values that presetPorts found the program writing appear here, each
        // written so it reads back as the same float.
        for (const auto& [symbol, value] : preset.values) {
            out += " ;\n    lv2:port [ lv2:symbol " + quoted(symbol) + " ; pset:value " +
                   turtleNumber(value) + " ]";
        }
        out += " .\n\n";
    }
    return out;
}

} // namespace tarvexlv2
