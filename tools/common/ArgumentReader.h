// One command line read option by option, the way both tools take it: "--name value",
// "--name=value", and short options with the value in the next argument. Every error
// is an InputError that names the option.
#pragma once

#include <string>

namespace tools {

class ArgumentReader {
  public:
    ArgumentReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // Moves to the next argument; false when none is left.
    bool next();
    // The argument as given, "=value" included (an input file after "--" is taken whole).
    const std::string& raw() const { return raw_; }
    // The option's name: the argument without any "=value".
    const std::string& name() const { return name_; }
    // The option's value: what follows '=', else the next argument; never empty.
    std::string take();
    // An option that takes no value: refuses "--name=value"; returns true.
    bool flag() const;

  private:
    int argc_;
    const char* const* argv_;
    int index_ = 0;
    std::string raw_;
    std::string name_;
    std::string value_;
    bool hasValue_ = false;
};

// `text` as a number from low to high, for `option`; an InputError otherwise.
double numberArgument(const std::string& option, const std::string& text, double low, double high);
// The same, and a whole number.
double wholeNumberArgument(const std::string& option, const std::string& text, double low,
                           double high);

} // namespace tools
