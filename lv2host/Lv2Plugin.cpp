// Loading and driving an LV2 plug-in through lilv.
#include "lv2host/Lv2Plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>
#include <memory>

namespace lv2host {

namespace {

// A lilv node freed when it goes out of scope.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    // Copying is deleted so that no two Nodes ever free the same lilv node.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

// A plug-in keeps data for the life of the process (its shared tables). In a build with
// LeakSanitizer its image stays mapped after lilv unloads it, so the leak check at exit
// still sees that data as reachable.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepImage = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepImage = true;
#else
constexpr bool kKeepImage = false;
#endif
#else
constexpr bool kKeepImage = false;
#endif

// RTLD_NODELETE marks the library as never to be unloaded, and the dlclose only drops the
// reference taken here, so the image outlives lilv's own unload. It does nothing when the library
// URI is not a file path. load calls it before instantiate.
void keepImageMapped(const LilvPlugin* plugin) {
    if (!kKeepImage) return;
    char* path =
        lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    if (path == nullptr) return;
    if (void* handle = dlopen(path, RTLD_NOW | RTLD_NODELETE)) dlclose(handle);
    lilv_free(path);
}

// realpath makes relative paths and symlinks absolute and fails when the path does not exist. A
// trailing '/' is appended so the file URI names a folder: "/x/tarvex.lv2" becomes
// "/x/tarvex.lv2/".
std::string absoluteFolder(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) throw Lv2Error("cannot find the LV2 bundle " + path);
    std::string folder = resolved;
    // realpath with a null buffer returns malloc'd memory, hence std::free.
    std::free(resolved);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// URIs joined with ", ", for example "urn:a, urn:b", for error messages. It is empty when there
// are no plug-ins.
std::string listed(const LilvPlugins* plugins) {
    std::string list;
    LILV_FOREACH(plugins, i, plugins) {
        list += list.empty() ? "" : ", ";
        list += lilv_node_as_uri(lilv_plugin_get_uri(lilv_plugins_get(plugins, i)));
    }
    return list;
}

// The symbol of a unit: its own units:symbol when the description gives one, else the
// symbol of the units extension's unit it names.
std::string unitSymbolOf(LilvWorld* world, const LilvNode* unit, const LilvNode* symbolProperty) {
    if (unit == nullptr) return "";
    if (LilvNode* symbol = lilv_world_get(world, unit, symbolProperty, nullptr)) {
        std::string text = lilv_node_as_string(symbol);
        lilv_node_free(symbol);
        return text;
    }
    // A literal unit with no symbol of its own has no URI to match against the table, so it gets
    // no symbol.
    if (!lilv_node_is_uri(unit)) return "";
    static const std::pair<const char*, const char*> kKnown[] = {
        {LV2_UNITS__db, "dB"},      {LV2_UNITS__pc, "%"},
        {LV2_UNITS__ms, "ms"},      {LV2_UNITS__s, "s"},
        {LV2_UNITS__hz, "Hz"},      {LV2_UNITS__khz, "kHz"},
        {LV2_UNITS__mhz, "MHz"},    {LV2_UNITS__bpm, "BPM"},
        {LV2_UNITS__cent, "ct"},    {LV2_UNITS__semitone12TET, "semi"},
        {LV2_UNITS__oct, "oct"},    {LV2_UNITS__frame, "frames"},
        {LV2_UNITS__beat, "beats"}, {LV2_UNITS__bar, "bars"},
        {LV2_UNITS__degree, "deg"},
    };
    const std::string uri = lilv_node_as_uri(unit);
    for (const auto& [known, symbol] : kKnown)
        if (uri == known) return symbol;
    return "";
}

// Used only in the "no plug-in with this URI" error, to say where lilv looked.
std::string lv2PathDescription() {
    const char* path = std::getenv("LV2_PATH");
    if (path != nullptr && *path != '\0') return std::string("LV2_PATH ") + path;
    return "the LV2 path (LV2_PATH is not set: lilv's default folders, ~/.lv2 and the "
           "system's lv2 folders)";
}

} // namespace

// An empty Check is skipped in load (the `if (check)` test), so this constructor loads with no
// caller veto.
Lv2Plugin::Lv2Plugin(const std::string& bundlePath, const std::string& uri, double sampleRate,
                     std::uint32_t maxBlockFrames, std::size_t sequenceBytes)
    : Lv2Plugin(Location{bundlePath, uri}, sampleRate, maxBlockFrames, Check{}, sequenceBytes) {}

// The option is an atom Int, which is 32-bit signed, so the block size is clamped: a
// maxBlockFrames of 0xFFFFFFFF is advertised as 2147483647. The buffers still use the unclamped
// maxBlockFrames_.
Lv2Plugin::Lv2Plugin(const Location& where, double sampleRate, std::uint32_t maxBlockFrames,
                     const Check& check, std::size_t sequenceBytes)
    : maxBlockFrames_(maxBlockFrames),
      maxBlockOption_(static_cast<std::int32_t>(std::min<std::uint32_t>(maxBlockFrames, INT_MAX))) {
    world_ = lilv_world_new();
    if (world_ == nullptr) throw Lv2Error("lilv could not start");
    // No destructor runs for a constructor that throws, so a failure anywhere in load frees the
    // instance, if one was made, and the world here before the exception is rethrown.
    try {
        load(where, check, sampleRate, sequenceBytes);
    } catch (...) {
        if (instance_ != nullptr) lilv_instance_free(instance_);
        lilv_world_free(world_);
        throw;
    }
}

// The order matters. The summary is read before instantiating so the check can reject a plug-in
// before its code runs. keepImageMapped precedes instantiate. The ports must exist before they are
// connected. beginSequence leaves the atom input holding a valid empty sequence. readControlInfo
// takes its defaults from the port values that readPorts set.
void Lv2Plugin::load(const Location& where, const Check& check, double sampleRate,
                     std::size_t sequenceBytes) {
    plugin_ = findPlugin(where);
    readSummary();
    if (check) check(summary_);
    keepImageMapped(plugin_);
    instantiate(sampleRate);
    readPorts(sequenceBytes);
    connectPorts();
    beginSequence();
    readControlInfo();
}

// With a bundle, only that bundle is loaded into the fresh world, and an empty URI is allowed when
// it describes exactly one plug-in. Without a bundle, the whole LV2 path is loaded and the URI
// picks the plug-in.
const LilvPlugin* Lv2Plugin::findPlugin(const Location& where) {
    const LilvPlugins* all = nullptr;
    if (!where.bundle.empty()) {
        const std::string folder = absoluteFolder(where.bundle);
        Node bundle(lilv_new_file_uri(world_, nullptr, folder.c_str()));
        lilv_world_load_bundle(world_, bundle.node);
        all = lilv_world_get_all_plugins(world_);
        if (lilv_plugins_size(all) == 0)
            throw Lv2Error(where.bundle + ": the LV2 bundle describes no plug-in");
        if (where.uri.empty() && lilv_plugins_size(all) > 1)
            throw Lv2Error(where.bundle + ": the LV2 bundle holds " +
                           std::to_string(lilv_plugins_size(all)) +
                           " plug-ins; name the one to load by its URI: " + listed(all));
        // Exactly one plug-in and no URI given: that plug-in is taken.
        if (where.uri.empty()) return lilv_plugins_get(all, lilv_plugins_begin(all));
    } else {
        lilv_world_load_all(world_);
        all = lilv_world_get_all_plugins(world_);
    }
    Node pluginUri(lilv_new_uri(world_, where.uri.c_str()));
    const LilvPlugin* found = lilv_plugins_get_by_uri(all, pluginUri.node);
    if (found == nullptr && !where.bundle.empty())
        throw Lv2Error(where.bundle + ": the LV2 bundle has no plug-in " + where.uri +
                       " (it holds " + listed(all) + ")");
    if (found == nullptr)
        throw Lv2Error(where.uri + ": no LV2 plug-in with this URI in " + lv2PathDescription());
    return found;
}

// This uses only the plug-in description, so it runs before instantiation. It counts audio outputs
// and sets takesMidi when any atom input accepts MIDI events. name and libraryPath stay empty when
// lilv gives none.
void Lv2Plugin::readSummary() {
    summary_.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin_));
    if (LilvNode* name = lilv_plugin_get_name(plugin_)) {
        summary_.name = lilv_node_as_string(name);
        lilv_node_free(name);
    }
    if (char* path =
            lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin_)), nullptr)) {
        summary_.libraryPath = path;
        lilv_free(path);
    }
    Node input(lilv_new_uri(world_, LV2_CORE__InputPort));
    Node output(lilv_new_uri(world_, LV2_CORE__OutputPort));
    Node audioClass(lilv_new_uri(world_, LV2_CORE__AudioPort));
    Node atomClass(lilv_new_uri(world_, LV2_ATOM__AtomPort));
    Node midiEvent(lilv_new_uri(world_, LV2_MIDI__MidiEvent));
    for (std::uint32_t i = 0, n = lilv_plugin_get_num_ports(plugin_); i < n; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (lilv_port_is_a(plugin_, port, output.node) &&
            lilv_port_is_a(plugin_, port, audioClass.node))
            ++summary_.audioOutputs;
        if (lilv_port_is_a(plugin_, port, input.node) &&
            lilv_port_is_a(plugin_, port, atomClass.node) &&
            lilv_port_supports_event(plugin_, port, midiEvent.node))
            summary_.takesMidi = true;
    }
}

// The features our hosts offer: URID map and unmap, and the largest block as an option
// (with bounded block lengths), which Tarvex and most instruments need to size buffers.
void Lv2Plugin::instantiate(double sampleRate) {
    // map and unmap share urids_, so URIDs the plug-in maps agree with those the host maps for the
    // forge, presets and state.
    mapFeature_ = {LV2_URID__map, urids_.mapFeature()};
    unmapFeature_ = {LV2_URID__unmap, urids_.unmapFeature()};
    // The option points at maxBlockOption_, a member, so the value stays valid for as long as the
    // instance may read it.
    options_[0] = {LV2_OPTIONS_INSTANCE,
                   0,
                   urids_.map(LV2_BUF_SIZE__maxBlockLength),
                   sizeof(std::int32_t),
                   urids_.map(LV2_ATOM__Int),
                   &maxBlockOption_};
    // An all-zero entry ends the options array.
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    features_[0] = &mapFeature_;
    features_[1] = &unmapFeature_;
    features_[2] = &optionsFeature_;
    features_[3] = &boundedFeature_;
    // The feature list is null-terminated. It is kept in members and reused by reinstantiate,
    // restore and the state calls.
    features_[4] = nullptr;

    instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features_);
    if (instance_ == nullptr)
        throw Lv2Error("the plug-in " + summary_.uri + " refused to instantiate");
    // Mapped once so that addMidi does not look it up for each event.
    midiEvent_ = urids_.map(LV2_MIDI__MidiEvent);
}

// Each port's kind and starting value, a buffer per audio output and one atom sequence.
void Lv2Plugin::readPorts(std::size_t sequenceBytes) {
    Node input(lilv_new_uri(world_, LV2_CORE__InputPort));
    Node output(lilv_new_uri(world_, LV2_CORE__OutputPort));
    Node controlClass(lilv_new_uri(world_, LV2_CORE__ControlPort));
    Node audioClass(lilv_new_uri(world_, LV2_CORE__AudioPort));
    Node atomClass(lilv_new_uri(world_, LV2_ATOM__AtomPort));
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> defaults(count, 0.0f);
    // Only defaults are asked for. A port without a default comes back as NaN and starts at 0.
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    ports_.resize(count);
    // The buffer is uint64 words so the atom sequence is 8-byte aligned, and the byte count rounds
    // up: 100 bytes gives 13 words (104 bytes).
    sequence_.assign((sequenceBytes + 7) / 8, 0);
    lv2_atom_forge_init(&forge_, urids_.mapFeature());
    // A port that is none of the kinds below keeps the kind Port starts with and is connected to
    // null by connectPorts. Every atom input is connected to the one shared sequence_.
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        Port& p = ports_[i];
        p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        const bool isInput = lilv_port_is_a(plugin_, port, input.node);
        const bool isOutput = lilv_port_is_a(plugin_, port, output.node);
        if (lilv_port_is_a(plugin_, port, controlClass.node)) {
            p.kind = isInput ? PortKind::ControlIn : PortKind::ControlOut;
            p.value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
        } else if (lilv_port_is_a(plugin_, port, audioClass.node) && isOutput) {
            p.kind = PortKind::AudioOut;
            // Audio outputs are numbered 0, 1, … in port order. That number is the channel
            // output() takes, and each buffer holds maxBlockFrames_ floats.
            p.audioChannel = static_cast<std::int32_t>(audio_.size());
            audio_.emplace_back(maxBlockFrames_, 0.0f);
        } else if (lilv_port_is_a(plugin_, port, atomClass.node) && isInput) {
            p.kind = PortKind::AtomIn;
        }
    }
}

// Control ports point straight at Port::value, so setControl takes effect at the next run with no
// reconnection. The pointers stay valid only while ports_, audio_ and sequence_ are not resized
// after readPorts.
void Lv2Plugin::connectPorts() {
    for (std::uint32_t i = 0; i < numPorts(); ++i) {
        Port& p = ports_[i];
        void* data = nullptr;
        if (p.kind == PortKind::ControlIn || p.kind == PortKind::ControlOut)
            data = &p.value;
        else if (p.kind == PortKind::AudioOut)
            data = audio_[static_cast<std::size_t>(p.audioChannel)].data();
        else if (p.kind == PortKind::AtomIn)
            data = sequence_.data();
        lilv_instance_connect_port(instance_, i, data);
    }
}

// The new instance is made first, so if it is refused the old one stays connected and usable. Port
// values and buffers carry over; the old instance's internal state does not. Activation is
// restored to what it was.
void Lv2Plugin::reinstantiate(double sampleRate) {
    LilvInstance* fresh = lilv_plugin_instantiate(plugin_, sampleRate, features_);
    if (fresh == nullptr)
        throw Lv2Error("the plug-in " + summary_.uri + " refused to instantiate at " +
                       std::to_string(sampleRate) + " Hz");
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
    instance_ = fresh;
    connectPorts();
    if (active_) lilv_instance_activate(instance_);
}

// An active instance is deactivated before it is freed. Each prepared preset owns its LilvState
// until this point.
Lv2Plugin::~Lv2Plugin() {
    if (active_) lilv_instance_deactivate(instance_);
    for (PreparedPreset& preset : prepared_)
        lilv_state_free(preset.state);
    lilv_instance_free(instance_);
    lilv_world_free(world_);
}

// Linear search that returns the first port with this symbol, or -1 when there is none.
std::int32_t Lv2Plugin::portIndex(const std::string& symbol) const {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        if (ports_[i].symbol == symbol) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Only control inputs are listed, in port order. A missing minimum becomes 0, a missing maximum 1,
// and the default is the port's starting value (NaN already turned into 0).
void Lv2Plugin::readControlInfo() {
    Node input(lilv_new_uri(world_, LV2_CORE__InputPort));
    Node controlClass(lilv_new_uri(world_, LV2_CORE__ControlPort));
    Node toggled(lilv_new_uri(world_, LV2_CORE__toggled));
    Node integer(lilv_new_uri(world_, LV2_CORE__integer));
    Node enumeration(lilv_new_uri(world_, LV2_CORE__enumeration));
    Node notAutomatic(lilv_new_uri(world_, LV2_PORT_PROPS__notAutomatic));
    Node logarithmic(lilv_new_uri(world_, LV2_PORT_PROPS__logarithmic));
    Node unitProperty(lilv_new_uri(world_, LV2_UNITS__unit));
    Node unitSymbol(lilv_new_uri(world_, LV2_UNITS__symbol));
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (!lilv_port_is_a(plugin_, port, input.node) ||
            !lilv_port_is_a(plugin_, port, controlClass.node))
            continue;
        ControlInfo info;
        info.symbol = ports_[i].symbol;
        if (LilvNode* name = lilv_port_get_name(plugin_, port)) {
            info.name = lilv_node_as_string(name);
            lilv_node_free(name);
        } else {
            info.name = info.symbol;
        }
        info.minimum = std::isnan(minimum[i]) ? 0.0f : minimum[i];
        info.maximum = std::isnan(maximum[i]) ? 1.0f : maximum[i];
        info.defaultValue = ports_[i].value;
        info.toggled = lilv_port_has_property(plugin_, port, toggled.node);
        info.integer = lilv_port_has_property(plugin_, port, integer.node);
        info.enumeration = lilv_port_has_property(plugin_, port, enumeration.node);
        info.notAutomatic = lilv_port_has_property(plugin_, port, notAutomatic.node);
        info.logarithmic = lilv_port_has_property(plugin_, port, logarithmic.node);
        // Only the first unit given is used.
        if (LilvNodes* units = lilv_port_get_value(plugin_, port, unitProperty.node)) {
            const LilvNode* unit = lilv_nodes_get_first(units);
            info.unit = unitSymbolOf(world_, unit, unitSymbol.node);
            lilv_nodes_free(units);
        }
        if (LilvScalePoints* points = lilv_port_get_scale_points(plugin_, port)) {
            LILV_FOREACH(scale_points, p, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, p);
                info.scalePoints.emplace_back(
                    lilv_node_as_float(lilv_scale_point_get_value(point)),
                    lilv_node_as_string(lilv_scale_point_get_label(point)));
            }
            lilv_scale_points_free(points);
            // Scale points are sorted by value. The sort is stable, so points with equal values
            // keep the order lilv gave them.
            std::stable_sort(info.scalePoints.begin(), info.scalePoints.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        controlInfo_.push_back(std::move(info));
    }
}

std::vector<std::string> Lv2Plugin::controlInputSymbols() const {
    std::vector<std::string> symbols;
    for (const Port& p : ports_) {
        if (p.kind == PortKind::ControlIn) symbols.push_back(p.symbol);
    }
    return symbols;
}

// Throws for an unknown symbol or for a port that is not a control port. Inputs and outputs are
// both accepted.
Lv2Plugin::Port& Lv2Plugin::controlPort(const std::string& symbol) {
    const std::int32_t index = portIndex(symbol);
    if (index < 0) throw Lv2Error("no port " + symbol);
    Port& p = ports_[static_cast<std::size_t>(index)];
    if (p.kind != PortKind::ControlIn && p.kind != PortKind::ControlOut)
        throw Lv2Error("port " + symbol + " is not a control port");
    return p;
}

void Lv2Plugin::setControl(const std::string& symbol, float value) {
    Port& p = controlPort(symbol);
    // Writing to an output port is refused. The stored value is read by the plug-in at the next
    // run through the connected pointer.
    if (p.kind != PortKind::ControlIn) throw Lv2Error("port " + symbol + " is an output");
    p.value = value;
}

// This works for outputs too: there it returns what the plug-in wrote during the last run.
float Lv2Plugin::control(const std::string& symbol) const {
    return const_cast<Lv2Plugin*>(this)->controlPort(symbol).value;
}

// This goes around ports_, so a control port connected here no longer reads Port::value until
// connectControls is called. connectControls reconnects only control ports.
void Lv2Plugin::connectRaw(std::uint32_t index, void* data) {
    lilv_instance_connect_port(instance_, index, data);
}

void Lv2Plugin::connectControls() {
    for (std::uint32_t i = 0; i < numPorts(); ++i) {
        if (ports_[i].kind == PortKind::ControlIn || ports_[i].kind == PortKind::ControlOut)
            lilv_instance_connect_port(instance_, i, &ports_[i].value);
    }
}

// Each preset's resource is loaded so its rdfs:label can be read. The label stays empty when there
// is none. Nothing is cached, so each call reads the world again.
std::vector<PresetInfo> Lv2Plugin::presets() const {
    std::vector<PresetInfo> result;
    Node presetClass(lilv_new_uri(world_, LV2_PRESETS__Preset));
    Node labelProperty(lilv_new_uri(world_, LILV_NS_RDFS "label"));
    LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass.node);
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        lilv_world_load_resource(world_, preset);
        PresetInfo info;
        info.uri = lilv_node_as_uri(preset);
        if (LilvNode* label = lilv_world_get(world_, preset, labelProperty.node, nullptr)) {
            info.label = lilv_node_as_string(label);
            lilv_node_free(label);
        }
        result.push_back(std::move(info));
    }
    lilv_nodes_free(related);
    return result;
}

// lilv's port-value callback for restores. An unknown symbol or a non-input port is ignored.
// Float, Double and Int values become floats (an Int 3 becomes 3.0f). Any other type or size
// leaves the value unchanged.
void Lv2Plugin::setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                             std::uint32_t type) {
    auto* host = static_cast<Lv2Plugin*>(self);
    const std::int32_t index = host->portIndex(symbol);
    if (index < 0) return;
    Port& p = host->ports_[static_cast<std::size_t>(index)];
    if (p.kind != PortKind::ControlIn) return;
    if (type == host->urids_.map(LV2_ATOM__Float) && size == sizeof(float)) {
        std::memcpy(&p.value, value, sizeof(float));
    } else if (type == host->urids_.map(LV2_ATOM__Double) && size == sizeof(double)) {
        double v;
        std::memcpy(&v, value, sizeof v);
        p.value = static_cast<float>(v);
    } else if (type == host->urids_.map(LV2_ATOM__Int) && size == sizeof(std::int32_t)) {
        std::int32_t v;
        std::memcpy(&v, value, sizeof v);
        p.value = static_cast<float>(v);
    }
}

// Each port is reported as a 4-byte atom Float that points at its stored value. An unknown symbol
// yields null.
const void* Lv2Plugin::portValue(const char* symbol, void* self, std::uint32_t* size,
                                 std::uint32_t* type) {
    auto* host = static_cast<Lv2Plugin*>(self);
    const std::int32_t index = host->portIndex(symbol);
    if (index < 0) return nullptr;
    *size = sizeof(float);
    *type = host->urids_.map(LV2_ATOM__Float);
    return &host->ports_[static_cast<std::size_t>(index)].value;
}

void Lv2Plugin::restore(const LilvState* state) {
    // Port values go through setPortValue with this object as user data. The plug-in's own state
    // is restored with the host's features.
    lilv_state_restore(state, instance_, &setPortValue, this, 0, features_);
}

// A preset matches by URI or by label, and the first match in presets() order wins. The state is
// read from the world on every call; preparePreset does that reading ahead of time.
void Lv2Plugin::applyPreset(const std::string& uriOrLabel) {
    for (const PresetInfo& preset : presets()) {
        if (preset.uri != uriOrLabel && preset.label != uriOrLabel) continue;
        Node node(lilv_new_uri(world_, preset.uri.c_str()));
        LilvState* state = lilv_state_new_from_world(world_, urids_.mapFeature(), node.node);
        if (state == nullptr) throw Lv2Error("cannot read the preset " + preset.uri);
        restore(state);
        lilv_state_free(state);
        return;
    }
    throw Lv2Error("no preset " + uriOrLabel);
}

namespace {

// lilv restores a state through a retrieve function of its own that it does not export.
// It hands that function to the instance's restore, so a stand-in instance whose restore
// only keeps the function learns it.
struct RetrieveCatcher {
    LV2_State_Retrieve_Function retrieve = nullptr;
};

// The state handle and flags are ignored. Success is returned so the restore counts as finished.
LV2_State_Status catchRetrieve(LV2_Handle self, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle, std::uint32_t, const LV2_Feature* const*) {
    static_cast<RetrieveCatcher*>(self)->retrieve = retrieve;
    return LV2_STATE_SUCCESS;
}

// The only extension answered is the state interface; every other URI gets null.
const void* catcherExtension(const char* uri) {
    static const LV2_State_Interface kInterface = {nullptr, &catchRetrieve};
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kInterface : nullptr;
}

struct PortValueCollector {
    Lv2Plugin* host;
    std::vector<std::pair<std::uint32_t, float>>* values;
};

} // namespace

// The slow work is done ahead of time: reading the state, learning lilv's retrieve function and
// converting port values. applyPrepared then only calls restore and copies floats. The returned
// index is the one to pass to applyPrepared.
std::size_t Lv2Plugin::preparePreset(const std::string& uri) {
    Node node(lilv_new_uri(world_, uri.c_str()));
    lilv_world_load_resource(world_, node.node);
    PreparedPreset preset;
    preset.state = lilv_state_new_from_world(world_, urids_.mapFeature(), node.node);
    if (preset.state == nullptr) throw Lv2Error("cannot read the preset " + uri);

    static const LV2_Descriptor kCatcher = {"urn:lv2host:retrieve-catcher",
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            &catcherExtension};
    RetrieveCatcher catcher;
    LilvInstance standIn{&kCatcher, &catcher, nullptr};
    // With no port setter or features, the only effect is the catcher's restore recording lilv's
    // retrieve function. That function is used later with preset.state as its handle.
    lilv_state_restore(preset.state, &standIn, nullptr, nullptr, 0, nullptr);
    preset.retrieve = catcher.retrieve;

    PortValueCollector collector{this, &preset.values};
    lilv_state_emit_port_values(
        preset.state,
        [](const char* symbol, void* user, const void* value, std::uint32_t size,
           std::uint32_t type) {
            auto* c = static_cast<PortValueCollector*>(user);
            const std::int32_t index = c->host->portIndex(symbol);
            if (index < 0 || c->host->ports_[std::size_t(index)].kind != PortKind::ControlIn)
                return;
            // Through the same conversion lilv_state_restore's callback uses.
            Port& port = c->host->ports_[std::size_t(index)];
            // The port's current value is saved and put back after the conversion, so preparing a
            // preset leaves the live controls untouched and only the converted value is kept.
            const float before = port.value;
            setPortValue(symbol, c->host, value, size, type);
            c->values->emplace_back(std::uint32_t(index), port.value);
            port.value = before;
        },
        &collector);
    // Presets are only ever appended, so earlier indices stay valid.
    prepared_.push_back(std::move(preset));
    return prepared_.size() - 1;
}

// An index out of range is ignored. If the instance has no state restore, or no retrieve function
// was learned, only the port values are applied. The port values are set after the plug-in's
// restore.
void Lv2Plugin::applyPrepared(std::size_t index) {
    if (index >= prepared_.size()) return;
    const PreparedPreset& preset = prepared_[index];
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state != nullptr && state->restore != nullptr && preset.retrieve != nullptr)
        state->restore(lilv_instance_get_handle(instance_), preset.retrieve, preset.state, 0,
                       features_);
    for (const auto& [port, value] : preset.values)
        ports_[port].value = value;
}

// The state is saved as plain, portable data and written as Turtle with the base URI
// urn:lv2host:state. restoreState reads such text back.
std::string Lv2Plugin::saveState() {
    LilvState* state = lilv_state_new_from_instance(
        plugin_, instance_, urids_.mapFeature(), nullptr, nullptr, nullptr, nullptr, &portValue,
        this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
    if (state == nullptr) throw Lv2Error("the plug-in's state could not be saved");
    char* text = lilv_state_to_string(world_, urids_.mapFeature(), urids_.unmapFeature(), state,
                                      "urn:lv2host:state", nullptr);
    lilv_state_free(state);
    if (text == nullptr) throw Lv2Error("the plug-in's state could not be written");
    std::string result = text;
    lilv_free(text);
    return result;
}

void Lv2Plugin::restoreState(const std::string& turtle) {
    LilvState* state = lilv_state_new_from_string(world_, urids_.mapFeature(), turtle.c_str());
    if (state == nullptr) throw Lv2Error("cannot read the saved state");
    restore(state);
    lilv_state_free(state);
}

namespace {

struct PropertyCollector {
    UridMap* urids;
    std::vector<StateProperty>* properties;
};

// Key and type are stored as URI strings, not URIDs, so the list does not depend on this map's
// numbering. A URID that cannot be unmapped fails with LV2_STATE_ERR_UNKNOWN. The value bytes are
// copied.
LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value,
                               std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto* collector = static_cast<PropertyCollector*>(handle);
    const char* keyUri = collector->urids->unmap(key);
    const char* typeUri = collector->urids->unmap(type);
    if (keyUri == nullptr || typeUri == nullptr) return LV2_STATE_ERR_UNKNOWN;
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    collector->properties->push_back({keyUri, typeUri, {bytes, bytes + size}, flags});
    return LV2_STATE_SUCCESS;
}

struct PropertySource {
    UridMap* urids;
    const std::vector<StateProperty>* properties;
};

// Each stored key is mapped back and compared in list order, so the first property with the key
// wins. A missing key yields null. The returned pointer points into the vector and is valid only
// while `properties` lives.
const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) {
    auto* source = static_cast<PropertySource*>(handle);
    for (const StateProperty& p : *source->properties) {
        if (source->urids->map(p.key.c_str()) != key) continue;
        *size = p.value.size();
        *type = source->urids->map(p.type.c_str());
        *flags = p.flags;
        return p.value.data();
    }
    return nullptr;
}

} // namespace

// Properties are appended to the vector, which is not cleared first. The result is the plug-in's
// own status, and a plug-in without a state save throws.
LV2_State_Status Lv2Plugin::saveProperties(std::vector<StateProperty>& properties) {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state == nullptr || state->save == nullptr) throw Lv2Error("no state extension");
    PropertyCollector collector{&urids_, &properties};
    return state->save(lilv_instance_get_handle(instance_), &storeProperty, &collector,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
}

// Restore flags are 0. The properties vector must outlive the call, because retrieveProperty
// returns pointers into it.
LV2_State_Status Lv2Plugin::restoreProperties(const std::vector<StateProperty>& properties) {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state == nullptr || state->restore == nullptr) throw Lv2Error("no state extension");
    PropertySource source{&urids_, &properties};
    return state->restore(lilv_instance_get_handle(instance_), &retrieveProperty, &source, 0,
                          features_);
}

// active_ tells reinstantiate and the destructor whether a deactivate is owed.
void Lv2Plugin::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Plugin::deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

// The forge restarts at the beginning of sequence_ and opens a sequence whose event times are in
// frames (unit 0). Events from a previous block are overwritten.
void Lv2Plugin::beginSequence() {
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(sequence_.data()),
                              sequence_.size() * sizeof(std::uint64_t));
    lv2_atom_forge_sequence_head(&forge_, &sequenceFrame_, 0);
    sequenceOpen_ = true;
}

// The sequence is opened on demand. The result is false once the buffer cannot hold the event.
// Events must be added in non-decreasing frame order, as an LV2 sequence requires; nothing here
// sorts them.
bool Lv2Plugin::addMidi(std::int64_t frame, std::span<const std::uint8_t> bytes) {
    if (!sequenceOpen_) beginSequence();
    const auto size = static_cast<std::uint32_t>(bytes.size());
    return lv2_atom_forge_frame_time(&forge_, frame) != 0 &&
           lv2_atom_forge_atom(&forge_, size, midiEvent_) != 0 &&
           lv2_atom_forge_write(&forge_, bytes.data(), size) != 0;
}

// The type URI is mapped through the shared map, so a type the plug-in also maps gets the same
// URID.
bool Lv2Plugin::addAtom(std::int64_t frame, const char* typeUri,
                        std::span<const std::uint8_t> body) {
    if (!sequenceOpen_) beginSequence();
    const auto size = static_cast<std::uint32_t>(body.size());
    return lv2_atom_forge_frame_time(&forge_, frame) != 0 &&
           lv2_atom_forge_atom(&forge_, size, urids_.map(typeUri)) != 0 &&
           lv2_atom_forge_write(&forge_, body.data(), size) != 0;
}

// Adds a time:Position object with frame, speed, bar, barBeat, beatUnit, beatsPerBar and
// beatsPerMinute, stopping at the first property that does not fit.
bool Lv2Plugin::addPosition(std::int64_t frame, const Transport& t) {
    if (!sequenceOpen_) beginSequence();
    const auto key = [this](const char* uri) {
        return lv2_atom_forge_key(&forge_, urids_.map(uri)) != 0;
    };
    LV2_Atom_Forge_Frame object;
    if (lv2_atom_forge_frame_time(&forge_, frame) == 0 ||
        lv2_atom_forge_object(&forge_, &object, 0, urids_.map(LV2_TIME__Position)) == 0)
        return false;
    const bool ok = key(LV2_TIME__frame) && lv2_atom_forge_long(&forge_, t.frame) &&
                    key(LV2_TIME__speed) && lv2_atom_forge_float(&forge_, t.speed) &&
                    key(LV2_TIME__bar) && lv2_atom_forge_long(&forge_, t.bar) &&
                    key(LV2_TIME__barBeat) && lv2_atom_forge_float(&forge_, t.barBeat) &&
                    key(LV2_TIME__beatUnit) && lv2_atom_forge_int(&forge_, t.beatUnit) &&
                    key(LV2_TIME__beatsPerBar) && lv2_atom_forge_float(&forge_, t.beatsPerBar) &&
                    key(LV2_TIME__beatsPerMinute) &&
                    lv2_atom_forge_float(&forge_, t.beatsPerMinute);
    // The object frame is popped even after a failure, so the forge's frame stack stays balanced.
    lv2_atom_forge_pop(&forge_, &object);
    return ok;
}

// Blocks larger than the buffers are refused. Without any added events the plug-in still gets a
// valid empty sequence. Afterwards the sequence counts as closed, so the next add or run starts a
// new one.
void Lv2Plugin::run(std::uint32_t frames) {
    if (frames > maxBlockFrames_) throw Lv2Error("block larger than the buffers");
    if (!sequenceOpen_) beginSequence();
    lilv_instance_run(instance_, frames);
    sequenceOpen_ = false;
}

// An unknown channel gives an empty span. The span covers all maxBlockFrames_ samples, but only
// the first `frames` of the last run are new.
std::span<const float> Lv2Plugin::output(std::uint32_t channel) const {
    if (channel >= audio_.size()) return {};
    return audio_[channel];
}

} // namespace lv2host
