// A scope in which the processor flushes denormal floats to zero; the caller's
// floating-point control state comes back when the scope ends, however it ends.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace mpc {

// Denormals cost tens to hundreds of cycles per operation on many cores and carry no
// audible signal, so a block runs with them flushed. The mode is a per-thread register:
// it is switched on at the start of the host's call and the host's own setting is put
// back afterwards, so the host never sees a change it did not make.
class FlushToZeroScope {
  public:
    FlushToZeroScope() noexcept : saved_(read()) { write(saved_ | kFlushBits); }
    ~FlushToZeroScope() { write(saved_); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

  private:
#if defined(__aarch64__)
    // FPCR.FZ (bit 24): denormal inputs and results of float and double operations are 0.
    using Word = std::uint64_t;
    static constexpr Word kFlushBits = Word{1} << 24;
    static Word read() noexcept {
        Word value;
        asm volatile("mrs %0, fpcr" : "=r"(value) : : "memory");
        return value;
    }
    static void write(Word value) noexcept {
        asm volatile("msr fpcr, %0" : : "r"(value) : "memory");
    }
#elif defined(__arm__) && defined(__ARM_FP)
    // FPSCR.FZ (bit 24), the same flush for VFP arithmetic on 32-bit ARM.
    using Word = std::uint32_t;
    static constexpr Word kFlushBits = Word{1} << 24;
    static Word read() noexcept {
        Word value;
        asm volatile("vmrs %0, fpscr" : "=r"(value) : : "memory");
        return value;
    }
    static void write(Word value) noexcept {
        asm volatile("vmsr fpscr, %0" : : "r"(value) : "memory");
    }
#elif defined(__x86_64__) || defined(__i386__)
    // MXCSR: flush-to-zero (bit 15) for results, denormals-are-zero (bit 6) for inputs.
    using Word = unsigned int;
    static constexpr Word kFlushBits = (1u << 15) | (1u << 6);
    static Word read() noexcept {
        return _mm_getcsr();
    }
    static void write(Word value) noexcept {
        _mm_setcsr(value);
    }
#else
    // No known control register: blocks run in the default mode.
    using Word = unsigned int;
    static constexpr Word kFlushBits = 0;
    static Word read() noexcept {
        return 0;
    }
    static void write(Word) noexcept {}
#endif

    Word saved_;
};

} // namespace mpc
