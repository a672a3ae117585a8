// Debian 11's C++ library (GCC 10) predates std::bit_cast, which the sources use to read
// the bits of floating-point values. The shipped builds compile against that library, so
// that they load on glibc 2.31, and get this header ahead of every C++ file: it supplies
// std::bit_cast with the standard's meaning, the value's bytes copied into the other
// type, which GCC turns into the same register moves. A library that has it keeps its own.
#pragma once

// C++20 only: CMake's compiler probes compile C++ files in the compiler's default mode.
#if __cplusplus > 201703L
#include <bit>

#ifndef __cpp_lib_bit_cast
#include <cstring>
#include <type_traits>

namespace std {

template <class To, class From> inline To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
                  is_trivially_copyable_v<From>);
    To to;
    memcpy(&to, &from, sizeof to);
    return to;
}

} // namespace std
#endif
#endif
