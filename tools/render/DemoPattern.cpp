// The built-in demo: a two-bar acid line in C minor, played four times while the filter
// opens and the resonance climbs, so that accents, slides and the filter can all be heard.
#include "tools/render/DemoPattern.h"

namespace tools {

const char* demoPatternText() {
    return R"(# Tarvex demo: sixteen seconds of acid in C minor.
tempo 124
steps 16
gate 55

set cutoff 10
set reso 55
set envmod 55
set decay 400
set volume 3
C2 C2 C3:AS C2   | D#2 . C2:A C2   | F2:S G2 C3:A .  | C2 C2:S D#2 C2:A
C2 . C3:A C2:S   | D#2:S F2 . G2:A | Bb1 - C2:S C3:A | G2:S F2 D#2:A C2

set cutoff 25
set reso 70
set envmod 65
C2 C2 C3:AS C2   | D#2 . C2:A C2   | F2:S G2 C3:A .  | C2 C2:S D#2 C2:A
C2 . C3:A C2:S   | D#2:S F2 . G2:A | Bb1 - C2:S C3:A | G2:S F2 D#2:A C2

set cutoff 40
set reso 82
set envmod 75
set decay 700
C2 C2 C3:AS C2   | D#2 . C2:A C2   | F2:S G2 C3:A .  | C2 C2:S D#2 C2:A
C2 . C3:A C2:S   | D#2:S F2 . G2:A | Bb1 - C2:S C3:A | G2:S F2 D#2:A C2

set cutoff 55
set reso 90
set envmod 85
C2 C2 C3:AS C2   | D#2 . C2:A C2   | F2:S G2 C3:A .  | C2 C2:S D#2 C2:A
C2 . C3:A C2:S   | D#2:S F2 . G2:A | Bb1 - C2:S C3:AS | G2:S F2 D#2:A C2:A
)";
}

} // namespace tools
