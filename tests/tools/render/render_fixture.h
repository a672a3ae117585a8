// The renderer run as a user runs it: the real tarvex-render binary as a child process in a
// scratch folder of the build tree, its exit status, standard output and standard error.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace render_fixture {

namespace fs = std::filesystem;

constexpr double kPeakCeiling = 0.891; // -1 dBFS
// A one-bar line with an accent, a slide and a rest.
constexpr const char* kLine = "tempo 140\nC2 C2:A . D#2:S F2 G2 . C3\n";

struct Outcome {
    int status;
    std::string out; // standard output
    std::string err; // standard error
};

class RenderTest : public testing::Test {
  protected:
    void SetUp() override {
        // A scratch folder in the build tree: nothing the renderer does here can reach
        // files outside it.
        fs::create_directories(TARVEX_SCRATCH_DIR);
        std::string folder = std::string(TARVEX_SCRATCH_DIR) + "/render-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        dir_ = folder;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The renderer with `args`, run from the scratch folder.
    Outcome run(const std::string& args) const {
        return shell(std::string("'") + TARVEX_RENDER_PATH + "' " + args + " >'" + path("stdout") +
                     "'");
    }

    // A shell command line run from the scratch folder, its standard error captured; for
    // pipes and redirections. "$R" in it is the renderer.
    Outcome shell(const std::string& line) const {
        const std::string command = std::string("R='") + TARVEX_RENDER_PATH + "'; cd '" +
                                    dir_.string() + "' && { " + line + " ; } 2>'" + path("stderr") +
                                    "'";
        const int status = std::system(command.c_str());
        Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("stdout"), read("stderr")};
        fs::remove(path("stdout"));
        fs::remove(path("stderr"));
        return r;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

struct Wav {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
    double peak = 0.0;
    double rms = 0.0;
};

inline Wav readWav(const std::string& file) {
    Wav wav;
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &wav.info);
    if (f == nullptr) {
        ADD_FAILURE() << file << ": " << sf_strerror(nullptr);
        return wav;
    }
    wav.samples.resize(std::size_t(wav.info.frames) * std::size_t(wav.info.channels));
    sf_readf_float(f, wav.samples.data(), wav.info.frames);
    sf_close(f);
    double sum = 0.0;
    for (const float s : wav.samples) {
        wav.peak = std::max(wav.peak, double(std::fabs(s)));
        sum += double(s) * s;
    }
    if (!wav.samples.empty()) wav.rms = std::sqrt(sum / double(wav.samples.size()));
    return wav;
}

// A Standard MIDI File of one track at 96 ticks per quarter and 120 bpm: two notes, the
// second overlapping the first (a slide) and accented.
inline std::string shortMidiFile() {
    const unsigned char bytes[] = {
        'M',  'T',  'h',  'd',  0,    0,    0,   6,  0, 0, 0, 1, 0, 96, //
        'M',  'T',  'r',  'k',  0,    0,    0,   22,                    //
        0x00, 0x90, 36,   90,   0x30, 43,   127,    // running status: second note on
        0x08, 0x80, 36,   0,    0x28, 0x80, 43,  0, //
        0x60, 0xFF, 0x2F, 0x00, 0x00, 0x00, 0x00};  // end of track, padding
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace render_fixture
