// fastExp2's coefficients as an array, on AArch64 (see Exp2Series in engine/FastMath.h).
#include "engine/FastMath.h"

namespace tarvex {

#if defined(__aarch64__)
const double Exp2Series::c[6] = {0.6931471805599453,  0.24022650695910072, 0.05550410866482158,
                                 0.00961812910762848, 0.00133335581464284, 0.00015403530393381};
#endif

} // namespace tarvex
