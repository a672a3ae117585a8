// The shared band-limited tables: harmonic limits per level, the pure fundamental of
// level 9, silent top levels, guard entries, no DC, and the shape of the square.
#include "engine/WaveTables.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace tarvex;

namespace {

constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

std::vector<double> sourceSaw() {
    std::vector<double> c(kWaveCycle);
    for (int k = 0; k < 1024; ++k)
        c[k] = k / 1023.0;
    for (int m = 0; m < 1024; ++m)
        c[1024 + m] = m / 1024.0 - 1.0;
    return c;
}

std::vector<double> sourceSquare() {
    const std::vector<double> saw = sourceSaw();
    std::vector<double> c(kWaveCycle);
    for (int k = 0; k < kWaveCycle; ++k)
        c[k] = -std::tanh(69.9841996002273 * saw[(k + 1024) % kWaveCycle] + 4.37);
    return c;
}

struct Harmonic {
    double cosPart, sinPart;
    double amplitude() const { return std::hypot(cosPart, sinPart); }
};

// One cycle of cosine and sine in long double, for an analysis independent of the
// tables' own (double) one.
struct UnitCircle {
    long double cosine[kWaveCycle], sine[kWaveCycle];
    UnitCircle() {
        for (int k = 0; k < kWaveCycle; ++k) {
            cosine[k] = std::cos(kTwoPiL * k / kWaveCycle);
            sine[k] = std::sin(kTwoPiL * k / kWaveCycle);
        }
    }
};

// Harmonic h of a 2048-sample cycle.
template <typename T> Harmonic harmonicOf(const T* cycle, int h) {
    static const UnitCircle circle;
    long double c = 0, s = 0;
    for (int n = 0; n < kWaveCycle; ++n) {
        const int idx = (h * n) % kWaveCycle;
        c += cycle[n] * circle.cosine[idx];
        s += cycle[n] * circle.sine[idx];
    }
    return {static_cast<double>(2 * c / kWaveCycle), static_cast<double>(2 * s / kWaveCycle)};
}

int topHarmonic(int level) {
    return level <= 9 ? (1024 >> level) - 1 : 0;
}

} // namespace

TEST(WaveTables, SharedSetIsBuiltOnceAndReused) {
    const WaveTableSet* first = sharedTables();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sharedTables(), first);
    EXPECT_EQ(first->square(0), first->data[kWaveLevels]);
}

TEST(WaveTables, EachLevelKeepsExactlyItsHarmonics) {
    const WaveTableSet& set = *sharedTables();
    const std::vector<double> saw = sourceSaw();
    const std::vector<double> square = sourceSquare();
    for (int wave = 0; wave < 2; ++wave) {
        const double* source = wave == 0 ? saw.data() : square.data();
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(testing::Message()
                         << (wave == 0 ? "saw" : "square") << " level " << level);
            const float* table = wave == 0 ? set.saw(level) : set.square(level);
            const int top = topHarmonic(level);
            // The highest harmonic kept matches the source; the next one is gone.
            const Harmonic want = harmonicOf(source, top);
            const Harmonic got = harmonicOf(table, top);
            EXPECT_NEAR(got.cosPart, want.cosPart, 2e-7);
            EXPECT_NEAR(got.sinPart, want.sinPart, 2e-7);
            EXPECT_GT(want.amplitude(), 1e-5); // so the check above has something to see
            if (top + 1 < 1024) {
                EXPECT_LT(harmonicOf(table, top + 1).amplitude(), 2e-7);
            }
        }
    }
}

TEST(WaveTables, LevelNineIsTheSawFundamentalAlone) {
    const float* table = sharedTables()->saw(9);
    const std::vector<double> saw = sourceSaw();
    const Harmonic f = harmonicOf(saw.data(), 1);
    for (int k = 0; k < kWaveCycle; ++k) {
        const double ph = static_cast<double>(kTwoPiL * k / kWaveCycle);
        ASSERT_NEAR(table[k], f.cosPart * std::cos(ph) + f.sinPart * std::sin(ph), 1e-6) << k;
    }
}

TEST(WaveTables, TopLevelsSilentGuardsRepeatAndNoDc) {
    const WaveTableSet& set = *sharedTables();
    for (int t = 0; t < kWaveTableCount; ++t) {
        SCOPED_TRACE(t);
        const float* table = set.data[t];
        const int level = t % kWaveLevels;
        double sum = 0;
        for (int k = 0; k < kWaveCycle; ++k) {
            sum += table[k];
            if (level >= 10) {
                ASSERT_EQ(table[k], 0.0f) << k;
            }
        }
        for (int g = 0; g < kWaveGuard; ++g)
            EXPECT_EQ(table[kWaveCycle + g], table[g]);
        EXPECT_NEAR(sum / kWaveCycle, 0.0, 1e-7);
    }
}

TEST(WaveTables, FullLevelsReproduceTheSourceCycles) {
    // At the sample points level 0 differs from its source only by the DC term and the
    // left-out harmonic 1024, both below 1e-3 for the saw.
    const WaveTableSet& set = *sharedTables();
    const std::vector<double> saw = sourceSaw();
    double worst = 0;
    for (int k = 0; k < kWaveCycle; ++k)
        worst = std::max(worst, std::fabs(set.saw(0)[k] - saw[k]));
    EXPECT_LT(worst, 1e-3);

    // The square is high for about 47 percent of the cycle: 961 of 2048 samples.
    const std::vector<double> square = sourceSquare();
    int sourcePositive = 0, tablePositive = 0;
    for (int k = 0; k < kWaveCycle; ++k) {
        sourcePositive += square[k] > 0;
        tablePositive += set.square(0)[k] > 0;
    }
    EXPECT_EQ(sourcePositive, 961);
    EXPECT_NEAR(tablePositive, 961, 3);
    EXPECT_GT(set.square(0)[10], 0.9f);    // +1 from the start of the cycle
    EXPECT_LT(set.square(0)[1500], -0.9f); // close to -1 after the soft falling edge
}
