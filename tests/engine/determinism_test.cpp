// A fixed scenario rendered through the whole engine must give the same bits on every
// target: the golden value is a hash of the output samples made by this code.
//
// How the hashes were produced: each case below was rendered by this test on aarch64
// and armhf (under qemu) and on x86_64; all printed the same hash. To regenerate after
// an intended change of the sound, run
//     TARVEX_PRINT_GOLDEN=1 ./test_engine --gtest_filter='Determinism.*'
// on the ARM targets, check that both print the same values and paste them below.
// TARVEX_GOLDEN_DUMP=<file prefix> also writes the raw 32-bit samples of each case to
// <prefix><case>.f32 so that two targets can be compared sample by sample.
//
// The drive's resonance equalisers call the maths library's sin and cos every fourth
// sample with a moving cutoff. Where the library uses fused multiply-adds (AArch64,
// x86_64 on processors with FMA) those round differently in the last place from where
// it does not (32-bit ARM; x86_64 with GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2), so
// the drive modes that use the equalisers have one hash per kind of library. Compared
// sample by sample (TARVEX_GOLDEN_DUMP on aarch64 and armhf) the two differ by at most
// 2.98e-8 (about -150 dBFS) in about 1 % of the samples; the drive-off case, Tube and the
// wavetables are the same bits on every target.
#include "EngineTestUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tarvex;
using namespace enginetest;

namespace {

// FNV-1a over the bit patterns of the samples.
std::uint64_t hashSamples(const std::vector<float>& samples) {
    std::uint64_t h = 1469598103934665603ull;
    for (float v : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// The scenario: notes, accents, a slide, control changes mid-note and a release into
// silence, in blocks of uneven sizes, at 44.1 kHz and then 48 kHz.
std::vector<float> renderScenario(const ControlRecord& base) {
    auto e = makeEngine();
    std::vector<float> out;
    const auto run = [&](int frames) {
        // Uneven blocks, as a host's event splitting produces them.
        static const int sizes[] = {64, 1, 17, 128, 300, 5};
        int k = 0;
        while (frames > 0) {
            const int n = std::min(frames, sizes[k++ % 6]);
            std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
            e->render(l.data(), r.data(), n);
            out.insert(out.end(), l.begin(), l.end());
            frames -= n;
        }
    };
    ControlRecord rec = base;
    for (double rate : {44100.0, 48000.0}) {
        e->setSampleRate(rate);
        rec = base;
        e->setParams(rec);
        e->triggerNote(45, true);
        run(3000);
        rec.resonance = 85, rec.cutoff = 30, rec.envMod = 80, rec.decay = 300, rec.accent = 80;
        e->setParams(rec);
        e->triggerNote(52, false);
        run(2500);
        slideTo(*e, 57); // legato
        run(2000);
        rec.waveform = 1, rec.tune = -3.5, rec.bassBoost = 40, rec.cutoffRange = 60;
        rec.volume = 3, rec.slideTime = 60;
        e->setParams(rec);
        run(3000);
        e->triggerNote(40, true);
        run(2000);
        e->triggerNote(40, true); // the sweep builds up
        run(4000);
        releaseAllKeys(*e);
        run(40000); // release into silence and sleep
    }
    return out;
}

struct GoldenCase {
    const char* name;
    std::function<void(ControlRecord&)> set;
    std::uint64_t hash;
    std::uint64_t hashWithoutFma = 0; // 0: the same bits with either library
};

} // namespace

TEST(Determinism, ScenarioMatchesItsGoldenHash) {
    const GoldenCase cases[] = {
        {"driveoff", [](ControlRecord& r) { r.drive = 0; }, 0x7232dc7906eed073ull},
        // Every drive mode at 60 %, the clean/distorted mix at 2.5 % and Clip at full
        // drive, where its equaliser boost share changes.
        {"tube60", [](ControlRecord& r) { r.drive = 60, r.driveMode = 0; }, 0xcaf274d0f8dd5d1dull},
        {"fuzz60", [](ControlRecord& r) { r.drive = 60, r.driveMode = 1; }, 0x72c34c70d19a33aeull,
         0xf2a9cc50b85e6f45ull},
        {"clip60", [](ControlRecord& r) { r.drive = 60, r.driveMode = 2; }, 0xf3dd9b209cbcc22aull,
         0x741b45a03c465134ull},
        {"fold60", [](ControlRecord& r) { r.drive = 60, r.driveMode = 3; }, 0xa159e4e706579f56ull,
         0xad1e401454eb268bull},
        {"tube2.5", [](ControlRecord& r) { r.drive = 2.5, r.driveMode = 0; },
         0x9bb7642ba4f2ea26ull},
        {"clip100", [](ControlRecord& r) { r.drive = 100, r.driveMode = 2; }, 0x86c24fdcb1f30915ull,
         0x469ca4cb8082d5deull},
    };
    const bool print = std::getenv("TARVEX_PRINT_GOLDEN") != nullptr;
    const char* dump = std::getenv("TARVEX_GOLDEN_DUMP");
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRecord rec;
        c.set(rec);
        const std::vector<float> out = renderScenario(rec);
        const std::uint64_t h = hashSamples(out);
        if (print)
            std::printf("golden %s 0x%016llxull\n", c.name, static_cast<unsigned long long>(h));
        if (dump != nullptr) {
            const std::string path = std::string(dump) + c.name + ".f32";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(out.data(), sizeof(float), out.size(), f);
                std::fclose(f);
            }
        }
        // The scenario really sounds and really ends in silence.
        float peak = 0;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f);
        EXPECT_EQ(out.back(), 0.0f);
        if (c.hashWithoutFma == 0 || h != c.hashWithoutFma) {
            EXPECT_EQ(h, c.hash) << "hash 0x" << std::hex << h;
        }
    }
}

// The tables come from the maths library's sin, cos and tanh; the same bits everywhere
// show that no target's library rounds them differently.
TEST(Determinism, WaveTablesMatchTheirGoldenHash) {
    const WaveTableSet& set = *sharedTables();
    const std::vector<float> all(&set.data[0][0],
                                 &set.data[0][0] + kWaveTableCount * kWaveTableSize);
    const std::uint64_t h = hashSamples(all);
    if (std::getenv("TARVEX_PRINT_GOLDEN") != nullptr)
        std::printf("golden wavetables 0x%016llxull\n", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, 0xd45cced02282bb8eull) << "hash 0x" << std::hex << h;
}
