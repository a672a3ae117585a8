/*
 * Walks argv one argument at a time: next() advances and splits a long option at '=', then the
 * caller reads name() and, once per option, either take() or flag(). take() may consume the
 * following argument, moving the shared index so the next call to next() skips it. numberArgument
 * and wholeNumberArgument check a taken value's text and range.
 */
#include "tools/common/ArgumentReader.h"

#include "tools/common/InputError.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tools {

bool ArgumentReader::next() {
    // index_ starts at 0, so the first call reads argv[1] and skips the program name.
    if (index_ + 1 >= argc_) return false;
    raw_ = argv_[++index_];
    name_ = raw_;
    value_.clear();
    hasValue_ = false;
    // Only long options carry their value after '='; "-o=x" stays one short option.
    if (raw_.size() > 2 && raw_.compare(0, 2, "--") == 0) {
        const std::size_t equals = raw_.find('=');
        if (equals != std::string::npos) {
            value_ = raw_.substr(equals + 1);
            name_ = raw_.substr(0, equals);
            hasValue_ = true;
        }
    }
    return true;
}

std::string ArgumentReader::take() {
    if (!hasValue_ && index_ + 1 >= argc_) throw InputError(name_ + " needs a value");
    std::string value = hasValue_ ? value_ : argv_[++index_];
    // No option means anything by an empty value ("-p ''" from an unset variable).
    if (value.empty()) throw InputError(name_ + " needs a value, not an empty one");
    return value;
}

bool ArgumentReader::flag() const {
    if (hasValue_) throw InputError(name_ + " takes no value");
    return true;
}

double numberArgument(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw InputError(option + ": '" + text + "' is not a number");
    if (value < low || value > high) {
        char range[64];
        // %.10g keeps fractional bounds readable, e.g. "0.5 to 2".
        std::snprintf(range, sizeof range, "%.10g to %.10g", low, high);
        throw InputError(option + ": " + text + " is outside " + range);
    }
    return value;
}

double wholeNumberArgument(const std::string& option, const std::string& text, double low,
                           double high) {
    // The range is checked before wholeness, so an in-range "3.5" reports "needs a whole number".
    const double value = numberArgument(option, text, low, high);
    if (value != std::floor(value)) throw InputError(option + ": needs a whole number");
    return value;
}

} // namespace tools
