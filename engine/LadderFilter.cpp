// The tangent series' coefficients and the cutoff's limits as an array, on AArch64 (see
// TangentSeries in engine/LadderFilter.h).
#include "engine/LadderFilter.h"

namespace tarvex {

#if defined(__aarch64__)
const double TangentSeries::c[5] = {0.3333333333333333, 0.13333333333333333, 0.05396825396825397,
                                    100.0, 20000.0};
#endif

} // namespace tarvex
