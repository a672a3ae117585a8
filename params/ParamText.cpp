// Display text of a parameter's current value and parsing of typed text. Both use a
// decimal point whatever the process locale, so a shown number reads back the same.
#include "params/CLocale.h"
#include "params/ParamMapping.h"
#include "params/ParameterSet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mpc {

// Host thread (effGetParamDisplay); allocates the text.
std::string ParameterSet::getParameterText(std::int32_t index) {
    if (index < 0 || index >= getParameterCount()) return {};
    const float plain = getParameterPlain(index);
    ScopedCLocale decimalPoint; // also covers the plug-in's own display formats
    std::string text;
    if (owner_.displayText(index, text, plain)) return text;
    return formatValue(params[static_cast<std::size_t>(index)], plain);
}

// Host thread (effString2Parameter). A choice takes only an exact label (case matters,
// nothing trimmed); every other kind takes a leading number, trailing text ignored
// ("75%", "-3 dB"). On success the value goes through setParameterPlain.
bool ParameterSet::parseParameterText(std::int32_t index, const char* text) {
    if (index < 0 || index >= getParameterCount() || text == nullptr) return false;
    const ParamDescriptor& d = params[static_cast<std::size_t>(index)];

    if (d.kind == ParamKind::Choice) {
        const std::size_t length = std::strlen(text);
        for (std::size_t i = 0; i < d.choices.size(); ++i) {
            const std::string& label = d.choices[i];
            if (label.size() == length && std::memcmp(label.data(), text, length) == 0) {
                setParameterPlain(index, static_cast<float>(i));
                return true;
            }
        }
        return false;
    }

    char* end = nullptr;
    double value = 0.0;
    {
        ScopedCLocale decimalPoint;
        value = std::strtod(text, &end);
    }
    if (end == text) return false;
    const float plain = static_cast<float>(value);
    // "nan" converts but means nothing; "inf" and overflow clamp to the range end.
    if (std::isnan(plain)) return false;
    setParameterPlain(index, plain);
    return true;
}

} // namespace mpc
