// JACK client, callbacks and connections.
#include "tools/jack/JackSession.h"

#include <cerrno>
#include <cstdio>
#include <jack/midiport.h>
#include <stdexcept>

namespace jackhost {

namespace {

void silent(const char*) {}

void printJackError(const char* message) {
    std::fprintf(stderr, "tarvex-jack: JACK: %s\n", message);
}

} // namespace

JackSession::JackSession(const std::string& clientName, const std::string& serverName) {
    // libjack explains a failed connection in several lines of its own; the one line
    // below says it all. Once connected, what it reports is worth seeing.
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    jack_status_t status{};
    // JackNoStartServer means this never launches a server. JackServerName is added only when a
    // name is given; otherwise libjack picks the default server and the name argument goes unused.
    const int options = JackNoStartServer | (serverName.empty() ? 0 : JackServerName);
    client_ =
        jack_client_open(clientName.c_str(), jack_options_t(options), &status, serverName.c_str());
    // The returned status is not inspected. Every failure to open gives this one message, with the
    // server's name when one was asked for.
    if (client_ == nullptr)
        throw std::runtime_error(
            "cannot connect to the JACK server" +
            (serverName.empty() ? std::string() : " '" + serverName + "'") +
            " (is it running? start it with jackd, or run under PipeWire's pw-jack)");
    // From here on, libjack's errors reach stderr with the program's prefix; its info messages
    // stay silent.
    jack_set_error_function(printJackError);
    midiIn_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_[0] = jack_port_register(client_, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    out_[1] = jack_port_register(client_, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The destructor does not run when a constructor throws, so the client is closed here before
    // throwing.
    if (midiIn_ == nullptr || out_[0] == nullptr || out_[1] == nullptr) {
        jack_client_close(client_);
        throw std::runtime_error("the JACK server refused to register the ports");
    }
    // The rate is read once here; onSampleRate keeps it current after that, from JACK's thread.
    sampleRate_ = double(jack_get_sample_rate(client_));
    // Each callback gets this object as its argument, so the session must outlive the client. All
    // are set before jack_activate, which happens later, in activate.
    jack_set_process_callback(client_, &JackSession::onProcess, this);
    jack_set_sample_rate_callback(client_, &JackSession::onSampleRate, this);
    jack_set_xrun_callback(client_, &JackSession::onXrun, this);
    jack_set_port_registration_callback(client_, &JackSession::onPortRegistration, this);
    jack_on_shutdown(client_, &JackSession::onShutdown, this);
}

JackSession::~JackSession() {
    // Deactivating first stops the process callback before the client is closed.
    deactivate();
    jack_client_close(client_);
}

std::int32_t JackSession::bufferSize() const {
    return std::int32_t(jack_get_buffer_size(client_));
}

std::string JackSession::clientName() const {
    return jack_get_client_name(client_);
}

void JackSession::activate(Player& player, const RealtimeProbe* probe) {
    // The player and probe are stored before jack_activate, so the first onProcess sees them.
    // onProcess uses player_ without a null check.
    player_ = &player;
    probe_ = probe;
    if (jack_activate(client_) != 0)
        throw std::runtime_error("the JACK server refused to activate the client");
    active_ = true;
}

void JackSession::deactivate() {
    if (!active_) return;
    // After the server has shut down, only the flag is cleared; jack_deactivate is not called.
    if (!serverGone_) jack_deactivate(client_);
    active_ = false;
}

bool JackSession::outputsConnected() const {
    // jack_port_connected returns a count of connections; each output needs at least one.
    return jack_port_connected(out_[0]) > 0 && jack_port_connected(out_[1]) > 0;
}

float JackSession::cpuLoad() const {
    return jack_cpu_load(client_);
}

// Audio thread. A period size change needs nothing here: the player follows `frames`.
int JackSession::onProcess(jack_nframes_t frames, void* self) {
    JackSession& s = *static_cast<JackSession*>(self);
    if (s.probe_ != nullptr && s.probe_->begin != nullptr) s.probe_->begin();
    // Events are copied into the fixed input_ array of kMaxInputEvents entries. An event that
    // jack_midi_event_get cannot read is skipped. The number appendKeepingNoteEnds returns is
    // reported as dropped.
    void* midi = jack_port_get_buffer(s.midiIn_, frames);
    const std::uint32_t available = jack_midi_get_event_count(midi);
    std::size_t count = 0, dropped = 0;
    for (std::uint32_t i = 0; i < available; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, midi, i) != 0) continue;
        dropped += appendKeepingNoteEnds(
            s.input_, count, kMaxInputEvents,
            RawMidi{std::int32_t(event.time), event.buffer, event.size}, [](const RawMidi& m) {
                // The size test comes first, so bytes[2] is only read from a message of three
                // bytes or more.
                return m.size >= 3 && endsNotes(m.bytes[0], m.bytes[1], m.bytes[2]);
            });
    }
    if (dropped > 0) s.player_->countDropped(dropped);
    auto* left = static_cast<float*>(jack_port_get_buffer(s.out_[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(s.out_[1], frames));
    // The rate is loaded every period because onSampleRate may change it between periods.
    s.player_->process(s.input_, count, std::int32_t(frames), s.sampleRate_.load(), left, right);
    if (s.probe_ != nullptr && s.probe_->end != nullptr) s.probe_->end();
    return 0;
}

int JackSession::onSampleRate(jack_nframes_t rate, void* self) {
    static_cast<JackSession*>(self)->sampleRate_ = double(rate);
    return 0;
}

int JackSession::onXrun(void* self) {
    static_cast<JackSession*>(self)->xruns_.fetch_add(1);
    return 0;
}

void JackSession::onShutdown(void* self) {
    static_cast<JackSession*>(self)->serverGone_ = true;
}

// Connecting from inside a callback is not allowed; the main thread does it.
void JackSession::onPortRegistration(jack_port_id_t, int registered, void* self) {
    // Only new ports set the flag; removals are ignored. The main thread polls it through
    // portsAppeared and then calls connect again.
    if (registered) static_cast<JackSession*>(self)->portsAppeared_ = true;
}

bool JackSession::tryConnect(const char* source, const char* destination) {
    const int result = jack_connect(client_, source, destination);
    // An existing connection counts as success, so calling connect again does not report what is
    // already connected.
    return result == 0 || result == EEXIST;
}

std::vector<std::string> JackSession::connect(const Connections& connections) {
    std::vector<std::string> problems;
    const std::string midiIn = jack_port_name(midiIn_);
    const std::string outs[2] = {jack_port_name(out_[0]), jack_port_name(out_[1])};

    // A null pattern matches every port of the type and flags. The array from jack_get_ports is
    // released with jack_free.
    auto find = [&](const char* pattern, const char* type, unsigned long flags) {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(client_, pattern, type, flags)) {
            for (const char** p = ports; *p != nullptr; ++p)
                names.emplace_back(*p);
            jack_free(ports);
        }
        return names;
    };
    // Ports whose names start with this client's name are skipped. The call to tryConnect comes
    // before "|| any", so every source is tried even after one succeeds.
    auto connectMidi = [&](const std::vector<std::string>& sources, const std::string& what) {
        bool any = false;
        for (const std::string& source : sources)
            if (source.rfind(clientName() + ":", 0) != 0)
                any = tryConnect(source.c_str(), midiIn.c_str()) || any;
        if (!any) problems.push_back(what + ": no MIDI source to connect");
    };
    // With destinations "a:in_1", "a:in_2" and "a:in_3", out_1 goes to in_1 and out_2 to in_2, and
    // in_3 is left alone. With only in_1, both outputs go to it.
    auto connectAudio = [&](const std::vector<std::string>& destinations, const std::string& what) {
        std::vector<std::string> others;
        for (const std::string& d : destinations)
            if (d.rfind(clientName() + ":", 0) != 0) others.push_back(d);
        if (others.empty()) {
            problems.push_back(what + ": no audio input to connect to");
            return;
        }
        // A failed connection here is not reported; a problem is added only when no destination
        // matched.
        tryConnect(outs[0].c_str(), others[0].c_str());
        tryConnect(outs[1].c_str(), others[others.size() > 1 ? 1 : 0].c_str());
    };

    for (const std::string& pattern : connections.midiFrom)
        connectMidi(find(pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput),
                    "--midi-from " + pattern);
    for (const std::string& pattern : connections.audioTo)
        connectAudio(find(pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput),
                     "--audio-to " + pattern);
    if (connections.autoConnect) {
        std::vector<std::string> sources =
            find(nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical);
        // Of the physical MIDI sources, only the first is connected.
        if (sources.size() > 1) sources.resize(1);
        connectMidi(sources, "--auto-connect");
        connectAudio(find(nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical),
                     "--auto-connect");
    }
    return problems;
}

} // namespace jackhost
