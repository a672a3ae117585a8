// Normalized <-> plain conversions and the default display text. Everything is float32
// with powf/logf, and each linear form is one explicit fused multiply-add (one rounding),
// so that linear parameters give the same plain values on x86_64, AArch64 and armhf.
#include "params/ParamMapping.h"

#include "params/CLocale.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace mpc {
namespace {

// [0, 1]; NaN counts as 0, so no later step ever sees one.
float clampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Number of labels of a Choice; below 2 every value maps to index 0.
std::size_t labelCount(const ParamDescriptor& d) {
    return d.choices.size();
}

// Logarithmic mapping needs both bounds above 0; otherwise the linear/skewed form holds.
bool usesLogMapping(const ParamDescriptor& d) {
    return d.logarithmic && d.minValue > 0.0f && d.maxValue > 0.0f;
}

// Round half away from zero into an int, saturating; NaN gives 0. Used where a plain
// value becomes an index or a printed whole number.
long roundToLong(float x) {
    if (std::isnan(x)) return 0;
    if (x >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<float>(INT_MIN)) return INT_MIN;
    return lroundf(x);
}

float continuousToPlain(const ParamDescriptor& d, float n) {
    const float lo = d.minValue;
    const float range = d.maxValue - d.minValue;
    if (usesLogMapping(d)) return lo * powf(d.maxValue / lo, n);
    if (d.skew == 1.0f) return fmaf(n, range, lo);
    // Skew s: plain follows n^(1/s), the inverse of toNormalized's t^s.
    return fmaf(range, powf(n, 1.0f / d.skew), lo);
}

float continuousToNormalized(const ParamDescriptor& d, float x) {
    const float lo = d.minValue;
    const float range = d.maxValue - d.minValue;
    if (usesLogMapping(d)) return clampUnit(logf(x / lo) / logf(d.maxValue / lo));
    const float t = (x - lo) / range;
    if (d.skew == 1.0f) return clampUnit(t);
    return clampUnit(powf(t, d.skew));
}

} // namespace

float toPlain(const ParamDescriptor& d, float normalized) {
    const float n = clampUnit(normalized);
    float plain = 0.0f;
    switch (d.kind) {
    case ParamKind::Integer:
        plain = roundf(fmaf(n, d.maxValue - d.minValue, d.minValue));
        break;
    case ParamKind::Choice: {
        const std::size_t c = labelCount(d);
        if (c < 2) return 0.0f;
        const long last = static_cast<long>(c - 1);
        long i = lroundf(n * static_cast<float>(last));
        if (i > last) i = last;
        if (i < 0) i = 0;
        return static_cast<float>(i);
    }
    case ParamKind::Toggle:
        return n >= 0.5f ? 1.0f : 0.0f;
    default:
        plain = continuousToPlain(d, n);
        break;
    }
    // Only a malformed descriptor (zero range with a negative skew, NaN bounds) gets
    // here without a number; the audio side must never see one.
    if (std::isnan(plain)) return std::isnan(d.minValue) ? 0.0f : d.minValue;
    return plain;
}

float toNormalized(const ParamDescriptor& d, float plain) {
    if (std::isnan(plain)) return 0.0f;
    switch (d.kind) {
    case ParamKind::Choice: {
        const std::size_t c = labelCount(d);
        if (c < 2) return 0.0f;
        // Not rounded first: 1.5 of four labels is 0.5.
        return clampUnit(plain / static_cast<float>(c - 1));
    }
    case ParamKind::Toggle:
        return plain >= 0.5f ? 1.0f : 0.0f;
    default:
        break;
    }
    if (d.maxValue == d.minValue) return 0.0f;
    // A range given high-to-low is clamped between its smaller and larger bound.
    const float lo = fminf(d.minValue, d.maxValue);
    const float hi = fmaxf(d.minValue, d.maxValue);
    const float x = plain < lo ? lo : (plain > hi ? hi : plain);
    if (d.kind == ParamKind::Integer)
        return clampUnit((x - d.minValue) / (d.maxValue - d.minValue));
    return continuousToNormalized(d, x);
}

std::string formatValue(const ParamDescriptor& d, float plain) {
    switch (d.kind) {
    case ParamKind::Integer:
        return std::to_string(roundToLong(plain));
    case ParamKind::Choice: {
        const std::size_t c = labelCount(d);
        if (c == 0) return {};
        long i = roundToLong(plain);
        const long last = static_cast<long>(c - 1);
        if (i > last) i = last;
        if (i < 0) i = 0;
        return d.choices[static_cast<std::size_t>(i)];
    }
    case ParamKind::Toggle:
        return plain >= 0.5f ? "On" : "Off";
    default:
        break;
    }
    char text[64];
    {
        ScopedCLocale decimalPoint;
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(d.precision),
                      static_cast<double>(plain));
    }
    // A value that rounds to zero never shows a minus sign: "-0.0" -> "0.0".
    if (text[0] == '-') {
        bool allZero = true;
        for (const char* p = text + 1; *p != '\0'; ++p)
            if (*p != '0' && *p != '.') allZero = false;
        if (allZero && text[1] != '\0') return std::string(text + 1);
    }
    return std::string(text);
}

} // namespace mpc
