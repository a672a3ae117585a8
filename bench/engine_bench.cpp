// Engine cost per output sample at 44.1 kHz: a held note with the drive off and in
// each mode, the idle engine, a floor of the unavoidable oversampled work (ladder and
// decimator only), and the one-time wavetable build.
#include "engine/ControlRecord.h"
#include "engine/LadderFilter.h"
#include "engine/OutputStage.h"
#include "engine/SynthEngine.h"
#include "engine/WaveTables.h"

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
        if (!engine->voice.gate) startNote(*engine);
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

    DecimatorRing decimator;
    float out[kBlock];
    std::int64_t samples = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            // The same decimator code as the render loop: recursion in every pass,
            // numerator on the last.
            DecimatorPasses dec(decimator);
            double y = 0.0;
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const double u = dec.push(j, ladder.process(input[4 * i + j]));
                if (j == 3) y = dec.output(u);
            }
            dec.finish();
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
