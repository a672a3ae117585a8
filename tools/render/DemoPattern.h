// The pattern rendered when no input is given.
#pragma once

namespace tools {

// Name used in messages and for the default output file.
constexpr const char* kDemoName = "tarvex-demo";

// Text in the step notation of tools/PATTERNS.md.
const char* demoPatternText();

} // namespace tools
