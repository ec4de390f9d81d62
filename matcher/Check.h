// VIZAD_DCHECK: the matcher's precondition checks. Active in debug and
// sanitizer builds, where a failed check names itself and aborts; compiled to
// nothing in release builds, so the hot paths pay for none of them. Tested by
// every test of the asan preset, where the checks are on.
#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define VIZAD_DCHECK_ON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VIZAD_DCHECK_ON 1
#endif
#endif
#if !defined(VIZAD_DCHECK_ON) && !defined(NDEBUG)
#define VIZAD_DCHECK_ON 1
#endif

#if defined(VIZAD_DCHECK_ON)
#define VIZAD_DCHECK(condition)                                                              \
  ((condition)                                                                               \
       ? static_cast<void>(0)                                                                \
       : (std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition), \
          std::abort()))
#else
#define VIZAD_DCHECK(condition) static_cast<void>(0)
#endif
