// Normalized <-> plain conversions and the default display text, per parameter kind,
// at the edges where rounding, clamping and fused arithmetic decide the result.
#include "params/ParamMapping.h"
#include "support/NonFinite.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using mpc::ParamDescriptor;
using mpc::ParamKind;

namespace {

using testsupport::kInf;
using testsupport::kNaN;

// Defaults to a linear mapping with skew 1 and two decimals; the kind stays at ParamDescriptor's
// default.
ParamDescriptor continuous(float lo, float hi, float skew = 1.0f, bool logarithmic = false,
                           int precision = 2) {
    ParamDescriptor d;
    d.minValue = lo;
    d.maxValue = hi;
    d.skew = skew;
    d.logarithmic = logarithmic;
    d.precision = precision;
    return d;
}

ParamDescriptor integer(float lo, float hi) {
    ParamDescriptor d = continuous(lo, hi);
    d.kind = ParamKind::Integer;
    return d;
}

ParamDescriptor toggle() {
    ParamDescriptor d;
    d.kind = ParamKind::Toggle;
    return d;
}

// The top plain value is the last label's index, so four labels span 0..3; an empty list also gets
// 0, the same as a single label.
ParamDescriptor choice(std::vector<std::string> labels) {
    ParamDescriptor d;
    d.kind = ParamKind::Choice;
    d.maxValue = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
    d.choices = std::move(labels);
    return d;
}

const ParamDescriptor kVolume = continuous(-24, 6);
// Logarithmic: the middle of 100..2500 is the geometric mean, sqrt(100 x 2500) = 500.
const ParamDescriptor kDecay = continuous(100, 2500, 1.0f, true);
const ParamDescriptor kSlide = continuous(10, 250);
// Skew 2: normalized 0.25 gives sqrt(0.25) x 100 = 50, and normalizing 50 squares 0.5 back to
// 0.25.
const ParamDescriptor kSkewed = continuous(0, 100, 2.0f);
// Minimum above maximum: normalized 0.7 gives 10 + 0.7 x (0 - 10) = 3.
const ParamDescriptor kReversed = continuous(10, 0);
const ParamDescriptor kLogFromZero = continuous(0, 100, 1.0f, true); // falls back to linear
const ParamDescriptor kFlat = continuous(5, 5);
const ParamDescriptor kSteps = integer(0, 10);
const ParamDescriptor kDriveType = choice({"Tube", "Fuzz", "Fold", "Clip"});
const ParamDescriptor kToggle = toggle();
const ParamDescriptor kSingle = choice({"Only"});
const ParamDescriptor kEmpty = choice({});

struct PlainCase {
    const char* what;
    const ParamDescriptor* d;
    float normalized;
    float plain;
    // Zero asks for EXPECT_EQ; any other value is an absolute bound for EXPECT_NEAR.
    float tolerance; // 0 = bit exact
};

} // namespace

TEST(ParamMapping, ToPlainAcrossKinds) {
    // Rounding cases: the integer 0..10 at 0.25 gives 2.5 and rounds up to 3; 0.04 gives 0.4 and
    // rounds to 0. The choice at 0.1666 gives 3 x 0.1666 = 0.4998, which still rounds to index 0.
    // A toggle switches on at exactly 0.5.
    const PlainCase cases[] = {
        {"volume bottom", &kVolume, 0.0f, -24.0f, 0},
        {"volume top", &kVolume, 1.0f, 6.0f, 0},
        {"above 1 clamps", &kVolume, 1.7f, 6.0f, 0},
        {"below 0 clamps", &kVolume, -0.2f, -24.0f, 0},
        {"+inf clamps", &kVolume, kInf, 6.0f, 0},
        {"-inf clamps", &kVolume, -kInf, -24.0f, 0},
        {"NaN counts as 0", &kVolume, kNaN, -24.0f, 0},
        {"decay bottom", &kDecay, 0.0f, 100.0f, 0},
        {"decay middle is geometric", &kDecay, 0.5f, 500.0f, 1e-3f},
        {"decay top", &kDecay, 1.0f, 2500.0f, 1e-3f},
        {"skew 2 takes the square root", &kSkewed, 0.25f, 50.0f, 1e-4f},
        {"reversed range", &kReversed, 0.7f, 3.0f, 1e-6f},
        {"log with a zero bound is linear", &kLogFromZero, 0.5f, 50.0f, 0},
        {"integer rounds half up", &kSteps, 0.25f, 3.0f, 0},
        {"integer rounds down below half", &kSteps, 0.04f, 0.0f, 0},
        {"choice 0.5 of 3 steps is 1.5 -> 2", &kDriveType, 0.5f, 2.0f, 0},
        {"choice one third", &kDriveType, 1.0f / 3.0f, 1.0f, 0},
        {"choice just below one sixth", &kDriveType, 0.1666f, 0.0f, 0},
        {"choice top", &kDriveType, 1.0f, 3.0f, 0},
        {"choice NaN is index 0", &kDriveType, kNaN, 0.0f, 0},
        {"single label is always 0", &kSingle, 0.9f, 0.0f, 0},
        {"no labels is always 0", &kEmpty, 1.0f, 0.0f, 0},
        {"toggle at half is on", &kToggle, 0.5f, 1.0f, 0},
        {"toggle below half is off", &kToggle, 0.4999f, 0.0f, 0},
        {"toggle NaN is off", &kToggle, kNaN, 0.0f, 0},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        const float plain = mpc::toPlain(*c.d, c.normalized);
        if (c.tolerance == 0)
            EXPECT_EQ(plain, c.plain);
        else
            EXPECT_NEAR(plain, c.plain, c.tolerance);
    }
}

// The linear form is one fused multiply-add: at volume's default, 0.8f x 30 - 24 keeps
// the product's rounding error (3.58e-7) instead of collapsing to exactly 0. The
// reference is the same sum in double, where it is exact, then rounded once.
TEST(ParamMapping, LinearFormIsOneFusedMultiplyAdd) {
    const float n = 0.8f;
    // 0.8f is slightly above 0.8, so the double product is 24.00000036; subtracting 24 leaves
    // 3.58e-7 exactly, and one rounding to float keeps it.
    const float fused = static_cast<float>(static_cast<double>(n) * 30.0 - 24.0);
    ASSERT_NE(fused, 0.0f); // the case only shows the fusion if the two forms differ
    EXPECT_EQ(mpc::toPlain(kVolume, n), fused);

    ParamDescriptor steps = integer(-24, 6);
    // With integer rounding the same 3.58e-7 becomes 0, so fusion only shows on continuous
    // parameters.
    EXPECT_EQ(mpc::toPlain(steps, n), 0.0f); // rounded after the fused sum
}

struct NormalizedCase {
    const char* what;
    const ParamDescriptor* d;
    float plain;
    float normalized;
    float tolerance;
};

TEST(ParamMapping, ToNormalizedAcrossKinds) {
    // Worked values: volume 0 dB is (0 + 24) / 30 = 0.8; slide 110 is (110 - 10) / 240; decay 500
    // is log 5 / log 25 = 0.5. Integer and choice plain values are scaled without rounding, so 2.5
    // of 0..10 is 0.25. On the reversed range -5 lies beyond the 0 end, which is normalized 1.
    const NormalizedCase cases[] = {
        {"volume 0 dB", &kVolume, 0.0f, 0.8f, 0},
        {"slide 110 ms", &kSlide, 110.0f, 100.0f / 240.0f, 0},
        {"above range clamps", &kSlide, 1000.0f, 1.0f, 0},
        {"below range clamps", &kSlide, -5.0f, 0.0f, 0},
        {"+inf clamps", &kSlide, kInf, 1.0f, 0},
        {"-inf clamps", &kSlide, -kInf, 0.0f, 0},
        {"NaN gives 0", &kSlide, kNaN, 0.0f, 0},
        {"decay 500 ms", &kDecay, 500.0f, 0.5f, 1e-6f},
        {"decay below range", &kDecay, 1.0f, 0.0f, 0},
        {"skew 2 squares", &kSkewed, 50.0f, 0.25f, 1e-6f},
        {"reversed range inside", &kReversed, 3.0f, 0.7f, 1e-6f},
        {"reversed range clamps below", &kReversed, -5.0f, 1.0f, 0},
        {"reversed range clamps above", &kReversed, 20.0f, 0.0f, 0},
        {"log with a zero bound is linear", &kLogFromZero, 50.0f, 0.5f, 0},
        {"flat range", &kFlat, 5.0f, 0.0f, 0},
        {"integer is not rounded", &kSteps, 2.5f, 0.25f, 0},
        {"choice is not rounded", &kDriveType, 1.5f, 0.5f, 0},
        {"choice above the last", &kDriveType, 7.0f, 1.0f, 0},
        {"choice below the first", &kDriveType, -1.0f, 0.0f, 0},
        {"choice NaN", &kDriveType, kNaN, 0.0f, 0},
        {"single label", &kSingle, 1.0f, 0.0f, 0},
        {"toggle at half", &kToggle, 0.5f, 1.0f, 0},
        {"toggle below half", &kToggle, 0.49f, 0.0f, 0},
        {"toggle NaN", &kToggle, kNaN, 0.0f, 0},
    };
    for (const NormalizedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const float n = mpc::toNormalized(*c.d, c.plain);
        if (c.tolerance == 0)
            EXPECT_EQ(n, c.normalized);
        else
            EXPECT_NEAR(n, c.normalized, c.tolerance);
    }
}

// The two conversions undo each other up to float rounding, for every mapping form.
TEST(ParamMapping, ConversionsAreInverse) {
    const ParamDescriptor* forms[] = {&kVolume, &kDecay, &kSkewed, &kReversed, &kLogFromZero};
    for (const ParamDescriptor* d : forms) {
        // 21 points in steps of 0.05, both ends included, so the clamping edges are part of the
        // round trip.
        for (int i = 0; i <= 20; ++i) {
            const float n = static_cast<float>(i) / 20.0f;
            SCOPED_TRACE(testing::Message() << "range " << d->minValue << ".." << d->maxValue
                                            << " skew " << d->skew << " n " << n);
            EXPECT_NEAR(mpc::toNormalized(*d, mpc::toPlain(*d, n)), n, 2e-6f);
        }
    }
}

// Whatever the descriptor, the audio side never receives a value that is not a number.
TEST(ParamMapping, MalformedDescriptorStillGivesANumber) {
    ParamDescriptor flatNegativeSkew = continuous(5, 5, -1.0f); // 0 x inf inside
    // NaN input is included because it must not reach the output either.
    for (float n : {0.0f, 0.5f, 1.0f, kNaN}) {
        const float plain = mpc::toPlain(flatNegativeSkew, n);
        EXPECT_FALSE(std::isnan(plain)) << "n " << n;
    }
    // At n = 0 the result must be the bound itself, not merely some number.
    EXPECT_EQ(mpc::toPlain(flatNegativeSkew, 0.0f), 5.0f);
}

struct FormatCase {
    const char* what;
    const ParamDescriptor* d;
    float plain;
    const char* text;
};

TEST(ParamMapping, FormatValueAcrossKinds) {
    const ParamDescriptor oneDecimal = continuous(-1, 1, 1.0f, false, 1);
    const ParamDescriptor noDecimals = continuous(-1, 1, 1.0f, false, 0);
    const ParamDescriptor wide = integer(-100, 100);
    // One decimal rounds -0.04 to negative zero, which is printed as "0.0"; -0.06 rounds to -0.1
    // and keeps its sign. Integers round half away from zero, 2.5 to 3 and -2.5 to -3. Choice
    // values round to an index and clamp to the labels, so 0.5 shows "Fuzz" and 3e9 shows "Clip".
    const FormatCase cases[] = {
        {"minus zero loses its sign", &oneDecimal, -0.04f, "0.0"},
        {"a real negative keeps it", &oneDecimal, -0.06f, "-0.1"},
        {"minus zero without decimals", &noDecimals, -0.4f, "0"},
        {"default precision is 2", &kVolume, -1.5f, "-1.50"},
        {"integer half up", &wide, 2.5f, "3"},
        {"integer half away from zero", &wide, -2.5f, "-3"},
        {"integer NaN shows 0", &wide, kNaN, "0"},
        {"choice label", &kDriveType, 2.0f, "Fold"},
        {"choice rounds", &kDriveType, 0.5f, "Fuzz"},
        {"choice above the last", &kDriveType, 7.0f, "Clip"},
        {"choice below the first", &kDriveType, -1.0f, "Tube"},
        {"choice NaN is the first label", &kDriveType, kNaN, "Tube"},
        {"choice far beyond", &kDriveType, 3e9f, "Clip"},
        {"choice without labels", &kEmpty, 0.0f, ""},
        {"toggle on", &kToggle, 1.0f, "On"},
        {"toggle half is on", &kToggle, 0.5f, "On"},
        {"toggle off", &kToggle, 0.0f, "Off"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mpc::formatValue(*c.d, c.plain), c.text);
    }
}
