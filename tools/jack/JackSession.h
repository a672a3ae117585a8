// The JACK side of tarvex-jack: the client, its ports and callbacks, and connections.
#pragma once

#include "tools/jack/Player.h"

#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <string>
#include <vector>

namespace jackhost {

// Hooks around the audio thread's work, for a build that proves it never allocates or
// waits. Both run on the audio thread.
struct RealtimeProbe {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};

struct Connections {
    std::vector<std::string> midiFrom;
    std::vector<std::string> audioTo;
    bool autoConnect = false;
};

class JackSession {
  public:
    // Opens a client with a MIDI input "midi_in" and outputs "out_1" and "out_2". Throws
    // std::runtime_error when no server answers.
    JackSession(const std::string& clientName, const std::string& serverName);
    ~JackSession();
    JackSession(const JackSession&) = delete;
    JackSession& operator=(const JackSession&) = delete;

    double sampleRate() const { return sampleRate_.load(); }
    std::int32_t bufferSize() const;
    std::string clientName() const;

    // From here on the player runs on the audio thread.
    void activate(Player& player, const RealtimeProbe* probe);
    void deactivate();

    // Connects what the options ask for that is not connected yet; returns one line per
    // option that found nothing to connect. Called again when ports appear later.
    std::vector<std::string> connect(const Connections& connections);
    // Both outputs are connected to something.
    bool outputsConnected() const;
    // True (once) when ports appeared since the last call.
    bool portsAppeared() { return portsAppeared_.exchange(false); }

    std::uint64_t xruns() const { return xruns_.load(); }
    bool serverGone() const { return serverGone_.load(); }
    float cpuLoad() const; // the server's DSP load, percent

  private:
    static int onProcess(jack_nframes_t frames, void* self);
    static int onSampleRate(jack_nframes_t rate, void* self);
    static int onXrun(void* self);
    static void onShutdown(void* self);
    static void onPortRegistration(jack_port_id_t port, int registered, void* self);

    bool tryConnect(const char* source, const char* destination);

    static constexpr std::size_t kMaxInputEvents = 1024;

    jack_client_t* client_ = nullptr;
    jack_port_t* midiIn_ = nullptr;
    jack_port_t* out_[2] = {nullptr, nullptr};
    Player* player_ = nullptr;
    const RealtimeProbe* probe_ = nullptr;
    bool active_ = false;
    RawMidi input_[kMaxInputEvents];
    std::atomic<double> sampleRate_{0.0};
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> portsAppeared_{false};
};

} // namespace jackhost
