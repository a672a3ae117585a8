// Interposes the C library's waiting calls for the test programs, counts them on a
// thread that asked for counting and forwards to the next definition (the C library).
//
// The system headers that declare these functions are deliberately not included: they
// declare some of them noexcept and with their own parameter types, and C linkage does
// not care about either. Opaque pointers are all the forwarding needs.
#include "support/LockCounter.h"

#include "support/SanitizerBuild.h"

#include <cstdarg>
#include <dlfcn.h>
#include <sys/syscall.h>

namespace {
thread_local bool counting = false;
thread_local long calls = 0;

[[maybe_unused]] inline void note() {
    if (counting) ++calls;
}
} // namespace

namespace testsupport {
bool lockCountingAvailable() {
    return !TARVEX_TSAN_BUILD;
}
void startCountingLocks() {
    calls = 0;
    counting = true;
}
long stopCountingLocks() {
    counting = false;
    return calls;
}
} // namespace testsupport

#if !TARVEX_TSAN_BUILD

namespace {

// The next definition after this program's, looked up on first use. Concurrent first
// calls may both look it up; they store the same address. dlsym takes the dynamic
// loader's own lock, which does not come back through these functions.
template <typename Fn> Fn next(Fn& slot, const char* name) {
    Fn fn = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (!fn) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&slot, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

using Ptr = void*;
using CPtr = const void*;

bool isFutex(long number) {
#ifdef SYS_futex
    if (number == SYS_futex) return true;
#endif
#ifdef SYS_futex_time64
    if (number == SYS_futex_time64) return true;
#endif
#ifdef SYS_futex_waitv
    if (number == SYS_futex_waitv) return true;
#endif
    return false;
}

} // namespace

// Each interposer: count, then call the C library's definition with the same arguments.
#define TARVEX_FORWARD(ret, name, params, args)                                                    \
    extern "C" ret name params {                                                                   \
        static ret(*real) params = nullptr;                                                        \
        note();                                                                                    \
        return next(real, #name) args;                                                             \
    }

TARVEX_FORWARD(int, pthread_mutex_lock, (Ptr m), (m))
TARVEX_FORWARD(int, pthread_mutex_trylock, (Ptr m), (m))
TARVEX_FORWARD(int, pthread_mutex_timedlock, (Ptr m, CPtr t), (m, t))
TARVEX_FORWARD(int, pthread_mutex_clocklock, (Ptr m, int c, CPtr t), (m, c, t))
TARVEX_FORWARD(int, pthread_rwlock_rdlock, (Ptr l), (l))
TARVEX_FORWARD(int, pthread_rwlock_wrlock, (Ptr l), (l))
TARVEX_FORWARD(int, pthread_rwlock_tryrdlock, (Ptr l), (l))
TARVEX_FORWARD(int, pthread_rwlock_trywrlock, (Ptr l), (l))
TARVEX_FORWARD(int, pthread_rwlock_timedrdlock, (Ptr l, CPtr t), (l, t))
TARVEX_FORWARD(int, pthread_rwlock_timedwrlock, (Ptr l, CPtr t), (l, t))
TARVEX_FORWARD(int, pthread_rwlock_clockrdlock, (Ptr l, int c, CPtr t), (l, c, t))
TARVEX_FORWARD(int, pthread_rwlock_clockwrlock, (Ptr l, int c, CPtr t), (l, c, t))
TARVEX_FORWARD(int, pthread_spin_lock, (Ptr s), (s))
TARVEX_FORWARD(int, pthread_spin_trylock, (Ptr s), (s))
TARVEX_FORWARD(int, pthread_cond_wait, (Ptr c, Ptr m), (c, m))
TARVEX_FORWARD(int, pthread_cond_timedwait, (Ptr c, Ptr m, CPtr t), (c, m, t))
TARVEX_FORWARD(int, pthread_cond_clockwait, (Ptr c, Ptr m, int k, CPtr t), (c, m, k, t))
TARVEX_FORWARD(int, sem_wait, (Ptr s), (s))
TARVEX_FORWARD(int, sem_trywait, (Ptr s), (s))
TARVEX_FORWARD(int, sem_timedwait, (Ptr s, CPtr t), (s, t))
TARVEX_FORWARD(int, sem_clockwait, (Ptr s, int c, CPtr t), (s, c, t))
TARVEX_FORWARD(int, nanosleep, (CPtr t, Ptr rest), (t, rest))
TARVEX_FORWARD(int, clock_nanosleep, (int c, int f, CPtr t, Ptr rest), (c, f, t, rest))
TARVEX_FORWARD(int, usleep, (unsigned u), (u))
TARVEX_FORWARD(unsigned, sleep, (unsigned s), (s))
TARVEX_FORWARD(int, sched_yield, (), ())

#undef TARVEX_FORWARD

// The C++ library waits on futexes through syscall() (atomic waits, guarded statics
// under contention). Only futex calls count; every call is forwarded with six words,
// as many as any system call takes.
// Reading six words where fewer were passed is how every syscall() wrapper works, but
// AddressSanitizer takes the extra reads for overflows of the caller's argument area.
extern "C" __attribute__((no_sanitize("address"))) long syscall(long number, ...) {
    static long (*real)(long, ...) = nullptr;
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& word : a)
        word = va_arg(list, long);
    va_end(list);
    if (isFutex(number)) note();
    return next(real, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#endif
