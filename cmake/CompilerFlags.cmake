# Flags shared by the plug-in, its tests and its benchmarks. Arithmetic must be the
# same on every target: no contraction into fused multiply-adds (the code asks for
# std::fma where it wants one) and never -ffast-math.
add_library(tarvex_flags INTERFACE)
target_compile_options(tarvex_flags INTERFACE
  -O2 -ffp-contract=off -fno-fast-math -fno-finite-math-only
  -Wall -Wextra)

# Sanitizer builds (presets asan and tsan): every target of the tree, the plug-in
# included, is instrumented, so a host test that loads tarvex.so checks its code too.
# Any finding stops the program: a report that scrolls by is not a failure otherwise.
set(TARVEX_SANITIZERS "" CACHE STRING "Comma-separated -fsanitize= list (empty: none)")
if(TARVEX_SANITIZERS)
  target_compile_options(tarvex_flags INTERFACE
    -fsanitize=${TARVEX_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(tarvex_flags INTERFACE -fsanitize=${TARVEX_SANITIZERS})
endif()

# GCC notes on 32-bit ARM that some std:: iterator arguments are passed differently than
# before GCC 7.1; that matters only when linking with code built by such an old compiler,
# which never happens here, and the notes would bury real warnings.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tarvex_flags INTERFACE -Wno-psabi)
endif()
