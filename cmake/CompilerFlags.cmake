# Flags shared by the plug-in, its tests and its benchmarks. Arithmetic must be the
# same on every target: no contraction into fused multiply-adds (the code asks for
# std::fma where it wants one) and never -ffast-math.
add_library(tarvex_flags INTERFACE)
target_compile_options(tarvex_flags INTERFACE
  -ffp-contract=off -fno-fast-math -fno-finite-math-only
  -Wall -Wextra)

# Warnings as errors: the test command (test.sh and the .ci scripts it runs) turns this on
# for every tree it builds, so that a warning stops the change that brings it. Off by
# default: someone building with another compiler version should get a plug-in, not a
# stop at a warning that version adds.
option(TARVEX_WERROR "Treat compiler warnings as errors" OFF)
if(TARVEX_WERROR)
  target_compile_options(tarvex_flags INTERFACE -Werror)
endif()

# Release (the default, and what we ship) compiles at -O2, said here instead of CMake's
# -O3 being overridden by an -O2 among the shared flags. -O3 was measured on the shipped
# builds (bench/board/run.sh, instructions per output sample at 512 frames, drive off /
# Fuzz): aarch64 1309.0 -> 1305.0 / 2114.6 -> 2088.3, armhf 1425.2 -> 1416.1 / 2135.4 ->
# 2125.3, x86_64 1443.2 -> 1442.2 / 2135.7 -> 2111.2, the same bits, about 4 % more code.
# But with the Debian 11 C++ headers it inlines std::string's replace far enough for
# -Warray-bounds and -Wstringop-overflow to warn about bounds the code cannot reach
# ("literal" + std::string, in the LV2 description, the panel protocol, the pattern
# reader and more): new warnings, on top of the -Wuninitialized ones those headers
# already give at -O2 in the panel and JACK tools, for a saving of 1 to 2 %.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
# Other build types keep the -O2 the shared flags always gave them.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(tarvex_flags INTERFACE -O2)
endif()

# Sanitizer builds (presets asan and tsan): every target of the tree, the plug-in
# included, is instrumented, so a host test that loads tarvex.so checks its code too.
# Any finding stops the program: a report that scrolls by is not a failure otherwise.
set(TARVEX_SANITIZERS "" CACHE STRING "Comma-separated -fsanitize= list (empty: none)")
if(TARVEX_SANITIZERS)
  target_compile_options(tarvex_flags INTERFACE
    -fsanitize=${TARVEX_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(tarvex_flags INTERFACE -fsanitize=${TARVEX_SANITIZERS})
endif()

# As Debian builds its packages: the C library's checked string and memory functions
# wherever the compiler knows a buffer's size, and every symbol bound when the program
# loads, so that its relocations become read-only. glibc 2.31 has both. Not in sanitizer
# builds, whose runtimes intercept those functions themselves.
if(NOT TARVEX_SANITIZERS)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# GCC notes on 32-bit ARM that some std:: iterator arguments are passed differently than
# before GCC 7.1; that matters only when linking with code built by such an old compiler,
# which never happens here, and the notes would bury real warnings.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tarvex_flags INTERFACE -Wno-psabi)
endif()

# 32-bit targets: 64-bit file offsets, so that stat, seek and write work on files over
# 2 GiB (a long render into .w64, an output that already is that large) as on 64-bit
# targets, where off_t has 64 bits anyway. Every file of the tree alike, so that no
# structure holding an off_t differs between two of them; glibc 2.31 has it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# AArch64: constants the code cannot form in a register are read from a pool beside the
# function in one PC-relative load (else an address from its page and a load, two
# instructions), and the instructions are scheduled with the Cortex-A73's costs. Neither
# changes an instruction's arithmetic; both were measured on the shipped build
# (bench/board/run.sh, 512 frames, drive off / Fuzz): the pool 1307.0 -> 1295.0 /
# 2109.9 -> 2086.1 instructions per output sample; the tuning on top of it 1288.9 /
# 2086.0, and modelled Cortex-A53 cycles 4162 -> 4008 / 6520 -> 6247, A72 2128 -> 2124 /
# 2660 -> 2629. GCC's generic tuning leaves more of a serial chain's latency unfilled on
# an in-order core; its own Cortex-A53 tuning did worse in the model (4325), the A72's
# and A57's about as well as the A73's (4012).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tarvex_flags INTERFACE -mpc-relative-literal-loads -mtune=cortex-a73)
endif()
