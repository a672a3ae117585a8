// Engine cost per output sample at 44.1 kHz: a held note with the drive off and in
// each mode, the idle engine, a floor of the unavoidable oversampled work (ladder and
// decimator only), and the one-time wavetable build.
#include "engine/LadderFilter.h"
#include "engine/SynthEngine.h"
#include "synth/ControlRecord.h"
#include "synth/WaveTables.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace {

using namespace tarvex;

constexpr double kRateHz = 44100.0;
constexpr int kBlock = 128; // frames per render call, a common host block
constexpr int kNote = 45;   // A2, 110 Hz

// CPU time per output sample (shown as e.g. "81.4ns") and seconds of audio rendered
// per second of CPU (the real-time factor, shown as e.g. "278/s").
void setSampleCounters(benchmark::State& state, std::int64_t samples) {
    const double n = static_cast<double>(samples);
    state.counters["per_sample"] =
        benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(n / kRateHz, benchmark::Counter::kIsRate);
}

std::unique_ptr<SynthEngine> engineWith(const ControlRecord& rec) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(kRateHz);
    engine->setParams(rec);
    return engine;
}

void startNote(SynthEngine& engine) {
    if (engine.idle) engine.wakeFromIdle();
    engine.triggerNote(kNote, false);
}

// A held note rendered block by block, with the controls applied per block as the
// synth does. A held note ends by itself after about 4.6 s; it is started again at
// once, so every measured block carries a sounding note.
void renderHeldNote(benchmark::State& state, const ControlRecord& rec) {
    auto engine = engineWith(rec);
    startNote(*engine);
    float left[kBlock];
    float right[kBlock];
    std::int64_t samples = 0;
    for (auto _ : state) {
        if (!engine->gate) startNote(*engine);
        engine->setParams(rec);
        engine->render(left, right, kBlock);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
        samples += kBlock;
    }
    setSampleCounters(state, samples);
}

void BM_HeldNoteDriveOff(benchmark::State& state) {
    ControlRecord rec;
    rec.drive = 0.0;
    renderHeldNote(state, rec);
}
BENCHMARK(BM_HeldNoteDriveOff);

// Argument: engine drive mode, 0 Tube, 1 Fuzz, 2 Clip, 3 Fold.
void BM_HeldNoteDrive60(benchmark::State& state) {
    ControlRecord rec;
    rec.drive = 60.0;
    rec.driveMode = static_cast<std::int32_t>(state.range(0));
    static const char* const kModeNames[] = {"Tube", "Fuzz", "Clip", "Fold"};
    state.SetLabel(kModeNames[state.range(0)]);
    renderHeldNote(state, rec);
}
BENCHMARK(BM_HeldNoteDrive60)->DenseRange(0, 3);

void BM_Idle(benchmark::State& state) {
    auto engine = engineWith(ControlRecord{});
    float left[kBlock];
    float right[kBlock];
    std::int64_t samples = 0;
    for (auto _ : state) {
        engine->render(left, right, kBlock);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
        samples += kBlock;
    }
    setSampleCounters(state, samples);
}
BENCHMARK(BM_Idle);

// Order-12 decimation low-pass (direct form II, a0 = 1), as the render loop runs it.
constexpr double kDecimA[kDecimatorOrder] = {
    -9.189160465218947, 40.1775536968705,   -110.11636661771178, 210.18506612078195,
    -293.8474477190324, 308.16345558359234, -244.06786780384243, 144.81877911392738,
    -62.7706921517242,  18.867762095902137, -3.5327094230551848, 0.3118318927520315};
constexpr double kDecimB[kDecimatorOrder + 1] = {
    0.00013671732099945628, -0.0005553850126560638, 0.0013681887636296387, -0.0022158566490711852,
    0.0028320091007278322,  -0.0029776933151090413, 0.003028362824351499,  -0.0029776933151090413,
    0.002832009100727833,   -0.002215856649071186,  0.0013681887636296393, -0.0005553850126560638,
    0.00013671732099945636};

// The floor: per output sample only the ladder's process and the decimator recursion,
// four times, on a saw at the note's pitch. The ladder's coefficients are those the
// engine reached on the held note.
void BM_FloorLadderAndDecimator(benchmark::State& state) {
    ControlRecord rec;
    auto engine = engineWith(rec);
    startNote(*engine);
    float scratch[kBlock];
    for (int i = 0; i < 8; ++i)
        engine->render(scratch, nullptr, kBlock);
    LadderFilter ladder = engine->ladder;

    // 110 Hz at the oversampled rate, the same buffer every block.
    double input[4 * kBlock];
    const double step = 110.0 / (4.0 * kRateHz);
    double phase = 0.0;
    for (double& x : input) {
        x = 0.5 * (2.0 * phase - 1.0);
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
    }

    double decim[kDecimatorOrder] = {};
    float out[kBlock];
    std::int64_t samples = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            double y = 0.0;
            for (int j = 0; j < 4; ++j) {
                const double o = ladder.process(input[4 * i + j]);
                double feedback = 0.0;
                for (int k = 0; k < kDecimatorOrder; ++k)
                    feedback += kDecimA[k] * decim[k];
                const double u = o - feedback;
                if (j == 3) {
                    y = kDecimB[0] * u;
                    for (int k = 0; k < kDecimatorOrder; ++k)
                        y += kDecimB[k + 1] * decim[k];
                }
                for (int k = kDecimatorOrder - 1; k > 0; --k)
                    decim[k] = decim[k - 1];
                decim[0] = u;
            }
            out[i] = static_cast<float>(y);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        samples += kBlock;
    }
    setSampleCounters(state, samples);
}
BENCHMARK(BM_FloorLadderAndDecimator);

// Paid once per process, on first use of the shared set.
void BM_WaveTableBuild(benchmark::State& state) {
    auto set = std::make_unique<WaveTableSet>();
    for (auto _ : state) {
        buildWaveTables(*set);
        benchmark::DoNotOptimize(set->data[0][0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WaveTableBuild)->Unit(benchmark::kMillisecond);

} // namespace
