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
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <memory>

namespace lv2host {

namespace {

// A lilv node freed when it goes out of scope.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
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

void keepImageMapped(const LilvPlugin* plugin) {
    if (!kKeepImage) return;
    char* path =
        lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    if (path == nullptr) return;
    if (void* handle = dlopen(path, RTLD_NOW | RTLD_NODELETE)) dlclose(handle);
    lilv_free(path);
}

std::string absoluteFolder(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) throw Lv2Error("cannot find the LV2 bundle " + path);
    std::string folder = resolved;
    std::free(resolved);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

Lv2Plugin::Lv2Plugin(const std::string& bundlePath, const std::string& uri, double sampleRate,
                     std::uint32_t maxBlockFrames, std::size_t sequenceBytes)
    : maxBlockFrames_(maxBlockFrames),
      maxBlockOption_(static_cast<std::int32_t>(std::min<std::uint32_t>(maxBlockFrames, INT_MAX))) {
    world_ = lilv_world_new();
    if (world_ == nullptr) throw Lv2Error("lilv could not start");
    try {
        const std::string folder = absoluteFolder(bundlePath);
        Node bundle(lilv_new_file_uri(world_, nullptr, folder.c_str()));
        lilv_world_load_bundle(world_, bundle.node);
        Node pluginUri(lilv_new_uri(world_, uri.c_str()));
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri.node);
        if (plugin_ == nullptr) throw Lv2Error("no plug-in " + uri + " in " + bundlePath);
        keepImageMapped(plugin_);

        mapFeature_ = {LV2_URID__map, urids_.mapFeature()};
        unmapFeature_ = {LV2_URID__unmap, urids_.unmapFeature()};
        options_[0] = {LV2_OPTIONS_INSTANCE,
                       0,
                       urids_.map(LV2_BUF_SIZE__maxBlockLength),
                       sizeof(std::int32_t),
                       urids_.map(LV2_ATOM__Int),
                       &maxBlockOption_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        optionsFeature_ = {LV2_OPTIONS__options, options_};
        boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features_[0] = &mapFeature_;
        features_[1] = &unmapFeature_;
        features_[2] = &optionsFeature_;
        features_[3] = &boundedFeature_;
        features_[4] = nullptr;

        instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features_);
        if (instance_ == nullptr) throw Lv2Error("the plug-in " + uri + " refused to instantiate");

        Node input(lilv_new_uri(world_, LV2_CORE__InputPort));
        Node output(lilv_new_uri(world_, LV2_CORE__OutputPort));
        Node controlClass(lilv_new_uri(world_, LV2_CORE__ControlPort));
        Node audioClass(lilv_new_uri(world_, LV2_CORE__AudioPort));
        Node atomClass(lilv_new_uri(world_, LV2_ATOM__AtomPort));
        const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
        std::vector<float> defaults(count, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        ports_.resize(count);
        sequence_.assign((sequenceBytes + 7) / 8, 0);
        lv2_atom_forge_init(&forge_, urids_.mapFeature());
        for (std::uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            Port& p = ports_[i];
            p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
            const bool isInput = lilv_port_is_a(plugin_, port, input.node);
            const bool isOutput = lilv_port_is_a(plugin_, port, output.node);
            if (lilv_port_is_a(plugin_, port, controlClass.node)) {
                p.kind = isInput ? PortKind::ControlIn : PortKind::ControlOut;
                p.value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance_, i, &p.value);
            } else if (lilv_port_is_a(plugin_, port, audioClass.node) && isOutput) {
                p.kind = PortKind::AudioOut;
                p.audioChannel = static_cast<std::int32_t>(audio_.size());
                audio_.emplace_back(maxBlockFrames, 0.0f);
            } else if (lilv_port_is_a(plugin_, port, atomClass.node) && isInput) {
                p.kind = PortKind::AtomIn;
                lilv_instance_connect_port(instance_, i, sequence_.data());
            } else {
                lilv_instance_connect_port(instance_, i, nullptr);
            }
        }
        // Audio buffers exist only now: the list above grew while ports were read.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (ports_[i].kind == PortKind::AudioOut)
                lilv_instance_connect_port(
                    instance_, i, audio_[static_cast<std::size_t>(ports_[i].audioChannel)].data());
        }
        beginSequence();
    } catch (...) {
        if (instance_ != nullptr) lilv_instance_free(instance_);
        lilv_world_free(world_);
        throw;
    }
}

Lv2Plugin::~Lv2Plugin() {
    lilv_instance_free(instance_);
    lilv_world_free(world_);
}

std::int32_t Lv2Plugin::portIndex(const std::string& symbol) const {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        if (ports_[i].symbol == symbol) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::vector<std::string> Lv2Plugin::controlInputSymbols() const {
    std::vector<std::string> symbols;
    for (const Port& p : ports_) {
        if (p.kind == PortKind::ControlIn) symbols.push_back(p.symbol);
    }
    return symbols;
}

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
    if (p.kind != PortKind::ControlIn) throw Lv2Error("port " + symbol + " is an output");
    p.value = value;
}

float Lv2Plugin::control(const std::string& symbol) const {
    return const_cast<Lv2Plugin*>(this)->controlPort(symbol).value;
}

void Lv2Plugin::connectRaw(std::uint32_t index, void* data) {
    lilv_instance_connect_port(instance_, index, data);
}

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
    lilv_state_restore(state, instance_, &setPortValue, this, 0, features_);
}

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

LV2_State_Status Lv2Plugin::saveProperties(std::vector<StateProperty>& properties) {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state == nullptr || state->save == nullptr) throw Lv2Error("no state extension");
    PropertyCollector collector{&urids_, &properties};
    return state->save(lilv_instance_get_handle(instance_), &storeProperty, &collector,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
}

LV2_State_Status Lv2Plugin::restoreProperties(const std::vector<StateProperty>& properties) {
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    if (state == nullptr || state->restore == nullptr) throw Lv2Error("no state extension");
    PropertySource source{&urids_, &properties};
    return state->restore(lilv_instance_get_handle(instance_), &retrieveProperty, &source, 0,
                          features_);
}

void Lv2Plugin::activate() {
    lilv_instance_activate(instance_);
}

void Lv2Plugin::deactivate() {
    lilv_instance_deactivate(instance_);
}

void Lv2Plugin::beginSequence() {
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(sequence_.data()),
                              sequence_.size() * sizeof(std::uint64_t));
    lv2_atom_forge_sequence_head(&forge_, &sequenceFrame_, 0);
    sequenceOpen_ = true;
}

bool Lv2Plugin::addMidi(std::int64_t frame, std::span<const std::uint8_t> bytes) {
    return addAtom(frame, LV2_MIDI__MidiEvent, bytes);
}

bool Lv2Plugin::addAtom(std::int64_t frame, const char* typeUri,
                        std::span<const std::uint8_t> body) {
    if (!sequenceOpen_) beginSequence();
    const auto size = static_cast<std::uint32_t>(body.size());
    return lv2_atom_forge_frame_time(&forge_, frame) != 0 &&
           lv2_atom_forge_atom(&forge_, size, urids_.map(typeUri)) != 0 &&
           lv2_atom_forge_write(&forge_, body.data(), size) != 0;
}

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
    lv2_atom_forge_pop(&forge_, &object);
    return ok;
}

void Lv2Plugin::run(std::uint32_t frames) {
    if (frames > maxBlockFrames_) throw Lv2Error("block larger than the buffers");
    if (!sequenceOpen_) beginSequence();
    lilv_instance_run(instance_, frames);
    sequenceOpen_ = false;
}

std::span<const float> Lv2Plugin::output(std::uint32_t channel) const {
    if (channel >= audio_.size()) return {};
    return audio_[channel];
}

} // namespace lv2host
