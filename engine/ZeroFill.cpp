// Silence in each target's widest stores. The C libraries' memset spends tens of
// instructions choosing its way and stores with a count and a branch every few stores;
// here the stores run in long unrolled steps, inline (the compiler inlines a fixed clear
// only up to 256 bytes, and its loop's count and branch cost 3 of every 11
// instructions). Each loop counts down a biased remainder, so a step ends in one
// subtraction and one branch.
#include "engine/ZeroFill.h"

namespace tarvex {

namespace {

#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8)
// Sixteen zero doubles: one load fills d0-d15, which one store-multiple then writes as
// 128 bytes (32-bit ARM without NEON has no wider store; the integer stm writes 32).
alignas(8) constexpr double kZeroDoubles[16] = {};
#endif

#if defined(__x86_64__)
// 32-byte AVX stores where the processor has them (SSE2, all the baseline promises,
// stores 16): the same zeros, half the stores; 2 KiB steps, as a 512-frame channel
// is one, and no look at the smaller steps when they have nothing left. The upper halves are
// cleared after (vzeroupper), as the SSE2 code around it expects.
[[gnu::always_inline]] inline void writeZerosAvx(float*& p, int& n) {
    asm volatile("vxorps %%xmm0, %%xmm0, %%xmm0\n\t"
                 "subl $512, %1\n\t"
                 "jl 2f\n"
                 "1:\n\t"
                 "vmovups %%ymm0, 0(%0)\n\t"
                 "vmovups %%ymm0, 32(%0)\n\t"
                 "vmovups %%ymm0, 64(%0)\n\t"
                 "vmovups %%ymm0, 96(%0)\n\t"
                 "vmovups %%ymm0, 128(%0)\n\t"
                 "vmovups %%ymm0, 160(%0)\n\t"
                 "vmovups %%ymm0, 192(%0)\n\t"
                 "vmovups %%ymm0, 224(%0)\n\t"
                 "vmovups %%ymm0, 256(%0)\n\t"
                 "vmovups %%ymm0, 288(%0)\n\t"
                 "vmovups %%ymm0, 320(%0)\n\t"
                 "vmovups %%ymm0, 352(%0)\n\t"
                 "vmovups %%ymm0, 384(%0)\n\t"
                 "vmovups %%ymm0, 416(%0)\n\t"
                 "vmovups %%ymm0, 448(%0)\n\t"
                 "vmovups %%ymm0, 480(%0)\n\t"
                 "vmovups %%ymm0, 512(%0)\n\t"
                 "vmovups %%ymm0, 544(%0)\n\t"
                 "vmovups %%ymm0, 576(%0)\n\t"
                 "vmovups %%ymm0, 608(%0)\n\t"
                 "vmovups %%ymm0, 640(%0)\n\t"
                 "vmovups %%ymm0, 672(%0)\n\t"
                 "vmovups %%ymm0, 704(%0)\n\t"
                 "vmovups %%ymm0, 736(%0)\n\t"
                 "vmovups %%ymm0, 768(%0)\n\t"
                 "vmovups %%ymm0, 800(%0)\n\t"
                 "vmovups %%ymm0, 832(%0)\n\t"
                 "vmovups %%ymm0, 864(%0)\n\t"
                 "vmovups %%ymm0, 896(%0)\n\t"
                 "vmovups %%ymm0, 928(%0)\n\t"
                 "vmovups %%ymm0, 960(%0)\n\t"
                 "vmovups %%ymm0, 992(%0)\n\t"
                 "vmovups %%ymm0, 1024(%0)\n\t"
                 "vmovups %%ymm0, 1056(%0)\n\t"
                 "vmovups %%ymm0, 1088(%0)\n\t"
                 "vmovups %%ymm0, 1120(%0)\n\t"
                 "vmovups %%ymm0, 1152(%0)\n\t"
                 "vmovups %%ymm0, 1184(%0)\n\t"
                 "vmovups %%ymm0, 1216(%0)\n\t"
                 "vmovups %%ymm0, 1248(%0)\n\t"
                 "vmovups %%ymm0, 1280(%0)\n\t"
                 "vmovups %%ymm0, 1312(%0)\n\t"
                 "vmovups %%ymm0, 1344(%0)\n\t"
                 "vmovups %%ymm0, 1376(%0)\n\t"
                 "vmovups %%ymm0, 1408(%0)\n\t"
                 "vmovups %%ymm0, 1440(%0)\n\t"
                 "vmovups %%ymm0, 1472(%0)\n\t"
                 "vmovups %%ymm0, 1504(%0)\n\t"
                 "vmovups %%ymm0, 1536(%0)\n\t"
                 "vmovups %%ymm0, 1568(%0)\n\t"
                 "vmovups %%ymm0, 1600(%0)\n\t"
                 "vmovups %%ymm0, 1632(%0)\n\t"
                 "vmovups %%ymm0, 1664(%0)\n\t"
                 "vmovups %%ymm0, 1696(%0)\n\t"
                 "vmovups %%ymm0, 1728(%0)\n\t"
                 "vmovups %%ymm0, 1760(%0)\n\t"
                 "vmovups %%ymm0, 1792(%0)\n\t"
                 "vmovups %%ymm0, 1824(%0)\n\t"
                 "vmovups %%ymm0, 1856(%0)\n\t"
                 "vmovups %%ymm0, 1888(%0)\n\t"
                 "vmovups %%ymm0, 1920(%0)\n\t"
                 "vmovups %%ymm0, 1952(%0)\n\t"
                 "vmovups %%ymm0, 1984(%0)\n\t"
                 "vmovups %%ymm0, 2016(%0)\n\t"
                 "addq $2048, %0\n\t"
                 "subl $512, %1\n\t"
                 "jge 1b\n"
                 "2:\n\t"
                 "addl $512, %1\n\t"
                 "jz 7f\n\t"
                 "subl $64, %1\n\t"
                 "jl 4f\n"
                 "3:\n\t"
                 "vmovups %%ymm0, 0(%0)\n\t"
                 "vmovups %%ymm0, 32(%0)\n\t"
                 "vmovups %%ymm0, 64(%0)\n\t"
                 "vmovups %%ymm0, 96(%0)\n\t"
                 "vmovups %%ymm0, 128(%0)\n\t"
                 "vmovups %%ymm0, 160(%0)\n\t"
                 "vmovups %%ymm0, 192(%0)\n\t"
                 "vmovups %%ymm0, 224(%0)\n\t"
                 "addq $256, %0\n\t"
                 "subl $64, %1\n\t"
                 "jge 3b\n"
                 "4:\n\t"
                 "addl $56, %1\n\t"
                 "jl 6f\n"
                 "5:\n\t"
                 "vmovups %%ymm0, (%0)\n\t"
                 "addq $32, %0\n\t"
                 "subl $8, %1\n\t"
                 "jge 5b\n"
                 "6:\n\t"
                 "addl $8, %1\n"
                 "7:\n\t"
                 "vzeroupper"
                 : "+r"(p), "+r"(n)
                 :
                 : "xmm0", "cc", "memory");
}
#endif

// One channel. 32-bit ARM: 1 KiB steps of eight 128-byte VFP store-multiples, then
// 128-byte steps. AArch64: 1 KiB steps of 32 pair stores, then 256-byte steps. x86_64
// with AVX (wide): 2 KiB steps of 64 stores, then 256 and 32 bytes; without it the C
// library's vector loop.
[[gnu::always_inline]] inline void fill(float* p, int n, [[maybe_unused]] bool wide) {
#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8)
    if (n >= 32) {
        asm volatile("vldmia %2, {d0-d15}\n\t"
                     "subs %1, %1, #256\n\t"
                     "blt 2f\n"
                     "1:\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "subs %1, %1, #256\n\t"
                     "bge 1b\n"
                     "2:\n\t"
                     "adds %1, %1, #224\n\t"
                     "blt 4f\n"
                     "3:\n\t"
                     "vstmia %0!, {d0-d15}\n\t"
                     "subs %1, %1, #32\n\t"
                     "bge 3b\n"
                     "4:\n\t"
                     "adds %1, %1, #32"
                     : "+r"(p), "+r"(n)
                     : "r"(kZeroDoubles)
                     : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11",
                       "d12", "d13", "d14", "d15", "cc", "memory");
    }
#elif defined(__aarch64__)
    asm volatile("movi v0.16b, #0\n\t"
                 "subs %w1, %w1, #256\n\t"
                 "b.lt 2f\n"
                 "1:\n\t"
                 "stp q0, q0, [%0, #0]\n\t"
                 "stp q0, q0, [%0, #32]\n\t"
                 "stp q0, q0, [%0, #64]\n\t"
                 "stp q0, q0, [%0, #96]\n\t"
                 "stp q0, q0, [%0, #128]\n\t"
                 "stp q0, q0, [%0, #160]\n\t"
                 "stp q0, q0, [%0, #192]\n\t"
                 "stp q0, q0, [%0, #224]\n\t"
                 "stp q0, q0, [%0, #256]\n\t"
                 "stp q0, q0, [%0, #288]\n\t"
                 "stp q0, q0, [%0, #320]\n\t"
                 "stp q0, q0, [%0, #352]\n\t"
                 "stp q0, q0, [%0, #384]\n\t"
                 "stp q0, q0, [%0, #416]\n\t"
                 "stp q0, q0, [%0, #448]\n\t"
                 "stp q0, q0, [%0, #480]\n\t"
                 "stp q0, q0, [%0, #512]\n\t"
                 "stp q0, q0, [%0, #544]\n\t"
                 "stp q0, q0, [%0, #576]\n\t"
                 "stp q0, q0, [%0, #608]\n\t"
                 "stp q0, q0, [%0, #640]\n\t"
                 "stp q0, q0, [%0, #672]\n\t"
                 "stp q0, q0, [%0, #704]\n\t"
                 "stp q0, q0, [%0, #736]\n\t"
                 "stp q0, q0, [%0, #768]\n\t"
                 "stp q0, q0, [%0, #800]\n\t"
                 "stp q0, q0, [%0, #832]\n\t"
                 "stp q0, q0, [%0, #864]\n\t"
                 "stp q0, q0, [%0, #896]\n\t"
                 "stp q0, q0, [%0, #928]\n\t"
                 "stp q0, q0, [%0, #960]\n\t"
                 "stp q0, q0, [%0, #992]\n\t"
                 "add %0, %0, #1024\n\t"
                 "subs %w1, %w1, #256\n\t"
                 "b.ge 1b\n"
                 "2:\n\t"
                 "adds %w1, %w1, #192\n\t"
                 "b.lt 4f\n"
                 "3:\n\t"
                 "stp q0, q0, [%0, #0]\n\t"
                 "stp q0, q0, [%0, #32]\n\t"
                 "stp q0, q0, [%0, #64]\n\t"
                 "stp q0, q0, [%0, #96]\n\t"
                 "stp q0, q0, [%0, #128]\n\t"
                 "stp q0, q0, [%0, #160]\n\t"
                 "stp q0, q0, [%0, #192]\n\t"
                 "stp q0, q0, [%0, #224]\n\t"
                 "add %0, %0, #256\n\t"
                 "subs %w1, %w1, #64\n\t"
                 "b.ge 3b\n"
                 "4:\n\t"
                 "add %w1, %w1, #64"
                 : "+r"(p), "+r"(n)
                 :
                 : "v0", "cc", "memory");
#elif defined(__x86_64__)
    if (wide && n >= 8) writeZerosAvx(p, n);
#endif
    for (int i = 0; i < n; ++i)
        p[i] = 0.0f;
}

} // namespace

void writeZeros(float* left, float* right, int n) {
    if (n <= 0) return;
#if defined(__x86_64__)
    const bool wide = __builtin_cpu_supports("avx");
#else
    const bool wide = true;
#endif
    fill(left, n, wide);
    if (right != nullptr) fill(right, n, wide);
}

} // namespace tarvex
