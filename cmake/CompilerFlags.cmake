# Flags shared by the plug-in, its tests and its benchmarks. Arithmetic must be the
# same on every target: no contraction into fused multiply-adds (the code asks for
# std::fma where it wants one) and never -ffast-math.
add_library(tarvex_flags INTERFACE)
target_compile_options(tarvex_flags INTERFACE
  -O2 -ffp-contract=off -fno-fast-math -fno-finite-math-only
  -Wall -Wextra)
