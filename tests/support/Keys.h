// The keys the note and slide tests play. They are names, not pitches: "A, then B" is
// two different keys a few semitones apart, and C is a third key.
#pragma once

namespace testsupport::keys {

inline constexpr int A = 45;
inline constexpr int B = 48;
inline constexpr int C = 50;

} // namespace testsupport::keys
