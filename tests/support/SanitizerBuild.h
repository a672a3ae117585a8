// Which sanitizer runtime, if any, this translation unit is built for. The test
// support's interposers step aside for a sanitizer that owns the same functions.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_ASAN_BUILD 1
#endif
#if __has_feature(thread_sanitizer)
#define TARVEX_TSAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TARVEX_ASAN_BUILD)
#define TARVEX_ASAN_BUILD 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(TARVEX_TSAN_BUILD)
#define TARVEX_TSAN_BUILD 1
#endif

#ifndef TARVEX_ASAN_BUILD
#define TARVEX_ASAN_BUILD 0
#endif
#ifndef TARVEX_TSAN_BUILD
#define TARVEX_TSAN_BUILD 0
#endif

// ASan and TSan replace the allocator; UBSan alone does not.
#define TARVEX_SANITIZER_BUILD (TARVEX_ASAN_BUILD || TARVEX_TSAN_BUILD)
