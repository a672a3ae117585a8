// jack-probe: the test client for tarvex-jack. It plays a script of MIDI messages into a
// JACK port at exact frames and records two audio ports over the same frames, so that a
// test can compare what a JACK client played with what tarvex-render renders offline.
//
//   jack-probe play --script FILE --to PORT --from PORT1,PORT2 --frames N --record OUT.raw
//              [--midi-file OUT.mid] [--timeout SECONDS] [--connected-by-them yes]
//              [--freewheel yes] [--after-sound N]
//   jack-probe compare OUT.raw REFERENCE.wav FRAMES [FIRST]
//   jack-probe compare-from-sound OUT.raw REFERENCE.wav FRAMES PERIOD
//   jack-probe midifile SCRIPT OUT.mid
//
// A script line is "FRAME BYTE..." (bytes in hex) or "ticks FRAME INTERVAL COUNT" (MIDI
// clock) or "bufsize FRAME SIZE" (asks the server for another period size once the frame
// has passed). Frames count from the start of the first period after everything is
// connected, so frame 0 is always on a period boundary. --midi-file writes the channel
// messages of the script as a Standard MIDI File whose ticks are frames at 48 kHz.
// --connected-by-them leaves the connecting to the program under test. --from-connection
// (which implies it) makes frame 0 the first period in which both recording inputs are
// connected, with no settling time: what the program plays from its first connected
// period is recorded. --freewheel runs
// the server as fast as the clients go while the script plays: no period can then be late,
// so none is lost on a busy machine. --after-sound stops the recording N frames after the
// period in which sound first arrives (--frames is then the most it records): how long the
// program under test waits before it plays depends on the machine, not on the test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Message {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
};

struct Resize {
    std::int64_t frame;
    jack_nframes_t size;
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "jack-probe: %s\n", what.c_str());
    std::exit(2);
}

void readScript(const std::string& path, std::vector<Message>& messages,
                std::vector<Resize>& resizes) {
    std::ifstream in(path);
    if (!in) die(path + ": cannot open it");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        if (first == "ticks") {
            std::int64_t start = 0, interval = 0, count = 0;
            words >> start >> interval >> count;
            for (std::int64_t i = 0; i < count; ++i)
                messages.push_back({start + i * interval, {0xF8}});
        } else if (first == "bufsize") {
            Resize r{};
            words >> r.frame >> r.size;
            resizes.push_back(r);
        } else {
            Message m{std::stoll(first), {}};
            std::string byte;
            while (words >> byte)
                m.bytes.push_back(std::uint8_t(std::stoul(byte, nullptr, 16)));
            messages.push_back(m);
        }
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.frame < b.frame; });
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

// Bytes a channel message has, by its status; 0 for anything else.
std::size_t channelLength(std::uint8_t status) {
    if (status < 0x80 || status >= 0xF0) return 0;
    const std::uint8_t type = status & 0xF0;
    return type == 0xC0 || type == 0xD0 ? 2 : 3;
}

// Format 0, 24000 ticks per quarter at 500000 microseconds per quarter: a tick is 1/48000 s.
void writeMidiFile(const std::string& path, const std::vector<Message>& messages) {
    std::string track;
    track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);
    std::int64_t last = 0;
    for (const Message& m : messages) {
        // Only well-formed channel messages: the garbage a script sends is not part of
        // what the reference plays.
        if (m.bytes.empty() || m.bytes.size() != channelLength(m.bytes[0])) continue;
        if (std::any_of(m.bytes.begin() + 1, m.bytes.end(),
                        [](std::uint8_t b) { return b >= 0x80; }))
            continue;
        std::uint32_t delta = std::uint32_t(m.frame - last);
        last = m.frame;
        char vlq[5];
        int n = 0;
        vlq[n++] = char(delta & 0x7F);
        while ((delta >>= 7) != 0)
            vlq[n++] = char(0x80 | (delta & 0x7F));
        while (n > 0)
            track += vlq[--n];
        for (const std::uint8_t b : m.bytes)
            track += char(b);
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file = "MThd";
    put32(file, 6);
    file += std::string("\x00\x00\x00\x01\x5D\xC0", 6);
    file += "MTrk";
    put32(file, std::uint32_t(track.size()));
    file += track;
    std::ofstream(path, std::ios::binary) << file;
}

struct Probe {
    jack_client_t* sender = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioIn[2] = {nullptr, nullptr};
    std::vector<Message> messages;
    std::size_t next = 0;
    std::vector<float> recording; // interleaved
    std::int64_t frames = 0;
    std::atomic<bool> armed{false};
    bool startOnConnection = false;
    std::atomic<std::int64_t> start{-1}; // JACK frame time of script frame 0
    std::atomic<std::int64_t> recorded{0};
    std::atomic<std::int64_t> soundFrom{-1}; // start of the first period that held sound
    std::atomic<std::int64_t> sentUpTo{0};
};

int sendPeriod(jack_nframes_t n, void* arg) {
    Probe& p = *static_cast<Probe*>(arg);
    void* buffer = jack_port_get_buffer(p.midiOut, n);
    jack_midi_clear_buffer(buffer);
    const std::int64_t now = jack_last_frame_time(p.sender);
    if (!p.armed) return 0;
    if (p.start < 0) {
        if (p.startOnConnection) return 0;
        p.start = now;
    }
    const std::int64_t from = now - p.start;
    while (p.next < p.messages.size() && p.messages[p.next].frame < from + n) {
        const Message& m = p.messages[p.next++];
        const std::int64_t offset = std::max<std::int64_t>(0, m.frame - from);
        jack_midi_event_write(buffer, jack_nframes_t(offset), m.bytes.data(), m.bytes.size());
    }
    p.sentUpTo = from + n;
    return 0;
}

int recordPeriod(jack_nframes_t n, void* arg) {
    Probe& p = *static_cast<Probe*>(arg);
    std::int64_t start = p.start;
    if (start < 0 && p.startOnConnection && jack_port_connected(p.audioIn[0]) > 0 &&
        jack_port_connected(p.audioIn[1]) > 0)
        p.start = start = std::int64_t(jack_last_frame_time(p.recorder));
    if (start < 0) return 0;
    const std::int64_t from = std::int64_t(jack_last_frame_time(p.recorder)) - start;
    const float* in[2] = {static_cast<const float*>(jack_port_get_buffer(p.audioIn[0], n)),
                          static_cast<const float*>(jack_port_get_buffer(p.audioIn[1], n))};
    for (jack_nframes_t i = 0; i < n; ++i) {
        const std::int64_t f = from + i;
        if (f < 0 || f >= p.frames) continue;
        p.recording[std::size_t(f) * 2] = in[0][i];
        p.recording[std::size_t(f) * 2 + 1] = in[1][i];
        if (p.soundFrom < 0 && (in[0][i] != 0.0f || in[1][i] != 0.0f)) p.soundFrom = from;
    }
    p.recorded = std::max<std::int64_t>(p.recorded, from + n);
    return 0;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string part;
    while (std::getline(s, part, ','))
        out.push_back(part);
    return out;
}

int play(int argc, char** argv) {
    std::string script, to, from, output, midiFile;
    double timeoutSec = 60;
    bool connectedByThem = false;
    bool freewheel = false;
    std::int64_t afterSound = -1;
    Probe p;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) die(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--to")
            to = value;
        else if (arg == "--from")
            from = value;
        else if (arg == "--frames")
            p.frames = std::stoll(value);
        else if (arg == "--record")
            output = value;
        else if (arg == "--midi-file")
            midiFile = value;
        else if (arg == "--timeout")
            timeoutSec = std::stod(value);
        else if (arg == "--freewheel")
            freewheel = value == "yes";
        else if (arg == "--after-sound")
            afterSound = std::stoll(value);
        else if (arg == "--connected-by-them")
            connectedByThem = value == "yes";
        else if (arg == "--from-connection")
            p.startOnConnection = connectedByThem = value == "yes";
        else if (arg == "--script")
            script = value;
        else
            die("unknown option " + arg);
    }
    std::vector<Resize> resizes;
    readScript(script, p.messages, resizes);
    if (!midiFile.empty()) writeMidiFile(midiFile, p.messages);
    p.recording.assign(std::size_t(p.frames) * 2, 0.0f);

    jack_status_t status{};
    p.sender = jack_client_open("probe_out", JackNoStartServer, &status);
    p.recorder = jack_client_open("probe_in", JackNoStartServer, &status);
    if (p.sender == nullptr || p.recorder == nullptr) die("cannot connect to the JACK server");
    p.midiOut =
        jack_port_register(p.sender, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    p.audioIn[0] =
        jack_port_register(p.recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    p.audioIn[1] =
        jack_port_register(p.recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(p.sender, sendPeriod, &p);
    jack_set_process_callback(p.recorder, recordPeriod, &p);
    if (jack_activate(p.sender) != 0 || jack_activate(p.recorder) != 0) die("cannot activate");

    const auto began = std::chrono::steady_clock::now();
    auto expired = [&] {
        return std::chrono::steady_clock::now() - began > std::chrono::duration<double>(timeoutSec);
    };
    // Connect (the program under test may still be starting), then wait until JACK
    // reports the connections made.
    const std::vector<std::string> sources = split(from);
    for (; !p.startOnConnection;) {
        if (expired()) die("timed out waiting for the ports " + to + " and " + from);
        bool ok = jack_port_by_name(p.sender, to.c_str()) != nullptr;
        for (const std::string& s : sources)
            ok = ok && jack_port_by_name(p.sender, s.c_str()) != nullptr;
        if (ok) {
            if (!connectedByThem) {
                jack_connect(p.sender, jack_port_name(p.midiOut), to.c_str());
                for (std::size_t k = 0; k < 2 && !sources.empty(); ++k)
                    jack_connect(p.recorder, sources[std::min(k, sources.size() - 1)].c_str(),
                                 jack_port_name(p.audioIn[k]));
            }
            if (jack_port_connected(p.midiOut) > 0 && jack_port_connected(p.audioIn[0]) > 0 &&
                jack_port_connected(p.audioIn[1]) > 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A few periods for the graph to settle, then the script starts.
    if (!p.startOnConnection) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (freewheel && jack_set_freewheel(p.sender, 1) != 0) die("the server refused to freewheel");
    p.armed = true;
    std::size_t resize = 0;
    const auto enough = [&] {
        if (afterSound >= 0 && p.soundFrom >= 0 && p.recorded >= p.soundFrom + afterSound)
            return true;
        return p.recorded >= p.frames;
    };
    while (!enough()) {
        if (expired())
            die("timed out recording (" + std::to_string(p.recorded.load()) + " of " +
                std::to_string(p.frames) + " frames)");
        if (resize < resizes.size() && p.sentUpTo >= resizes[resize].frame) {
            if (jack_set_buffer_size(p.sender, resizes[resize].size) != 0)
                die("the server refused a period of " + std::to_string(resizes[resize].size));
            ++resize;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (freewheel) jack_set_freewheel(p.sender, 0);
    jack_client_close(p.sender);
    jack_client_close(p.recorder);
    // What was recorded, not the room left for it.
    const std::size_t kept = std::size_t(std::clamp<std::int64_t>(p.recorded, 0, p.frames));
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.recording.data()),
              std::streamsize(kept * 2 * sizeof(float)));
    return out ? 0 : 2;
}

std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die(path + ": cannot open it");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of a 32-bit float stereo WAV file as tarvex-render writes it.
std::vector<float> wavSamples(const std::string& path) {
    const std::vector<char> bytes = readAll(path);
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[pos + 4], 4);
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - pos - 8) / 4);
            std::memcpy(samples.data(), &bytes[pos + 8], samples.size() * 4);
            return samples;
        }
        pos += 8 + size + (size & 1);
    }
    die(path + ": no data chunk");
}

// Exit status 0 when the recording's frames [first, frames) equal the reference's bit for
// bit; otherwise prints where they part.
int compare(int argc, char** argv) {
    if (argc < 5) die("compare RECORDING REFERENCE FRAMES [FIRST]");
    const std::vector<char> raw = readAll(argv[2]);
    std::vector<float> recorded(raw.size() / 4);
    std::memcpy(recorded.data(), raw.data(), recorded.size() * 4);
    const std::vector<float> reference = wavSamples(argv[3]);
    const std::size_t frames = std::stoul(argv[4]);
    const std::size_t first = argc > 5 ? std::stoul(argv[5]) : 0;
    if (recorded.size() < frames * 2 || reference.size() < frames * 2)
        die("too short: recording " + std::to_string(recorded.size() / 2) + ", reference " +
            std::to_string(reference.size() / 2) + " frames, " + std::to_string(frames) +
            " wanted");
    double energy = 0.0;
    for (std::size_t i = first * 2; i < frames * 2; ++i) {
        energy += double(reference[i]) * reference[i];
        if (std::memcmp(&recorded[i], &reference[i], 4) != 0) {
            std::printf("differ at frame %zu channel %zu: recorded %.9g, reference %.9g\n", i / 2,
                        i % 2, double(recorded[i]), double(reference[i]));
            return 1;
        }
    }
    if (energy == 0.0) {
        std::printf("both silent over frames %zu to %zu: nothing was compared\n", first, frames);
        return 1;
    }
    std::printf("same bits over frames %zu to %zu\n", first, frames);
    return 0;
}

} // namespace

// Exit status 0 when the recording, from the start of the period in which it first holds
// sound on either channel, equals the reference's first FRAMES bit for bit on both
// channels: the sound began on a period boundary, whole, and on both channels at once.
static int compareFromSound(int argc, char** argv) {
    if (argc < 6) die("compare-from-sound RECORDING REFERENCE FRAMES PERIOD");
    const std::vector<char> raw = readAll(argv[2]);
    std::vector<float> recorded(raw.size() / 4);
    std::memcpy(recorded.data(), raw.data(), recorded.size() * 4);
    const std::vector<float> reference = wavSamples(argv[3]);
    const std::size_t frames = std::stoul(argv[4]), period = std::stoul(argv[5]);
    std::size_t sound = 0;
    while (sound < recorded.size() && recorded[sound] == 0.0f)
        ++sound;
    const std::size_t start = sound / 2 / period * period;
    if (recorded.size() < (start + frames) * 2 || reference.size() < frames * 2)
        die("too short: recording " + std::to_string(recorded.size() / 2) + " frames with " +
            "sound from frame " + std::to_string(sound / 2) + ", reference " +
            std::to_string(reference.size() / 2) + ", " + std::to_string(frames) + " wanted");
    for (std::size_t i = 0; i < frames * 2; ++i)
        if (std::memcmp(&recorded[start * 2 + i], &reference[i], 4) != 0) {
            std::printf("sound from frame %zu; differ at frame %zu channel %zu: recorded %.9g, "
                        "reference %.9g\n",
                        start, i / 2, i % 2, double(recorded[start * 2 + i]), double(reference[i]));
            return 1;
        }
    std::printf("same bits over %zu frames from frame %zu, where the sound starts\n", frames,
                start);
    return 0;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "play") return play(argc, argv);
    if (mode == "compare") return compare(argc, argv);
    if (mode == "compare-from-sound") return compareFromSound(argc, argv);
    if (mode == "midifile" && argc == 4) {
        std::vector<Message> messages;
        std::vector<Resize> resizes;
        readScript(argv[2], messages, resizes);
        writeMidiFile(argv[3], messages);
        return 0;
    }
    die("usage: jack-probe play --script FILE ... | compare RECORDING REFERENCE FRAMES [FIRST] | "
        "midifile SCRIPT OUT.mid");
}
