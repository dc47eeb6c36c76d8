#pragma once

// How many times longer than in a plain build a test's real-time budget may take here: AddressSanitizer and
// ThreadSanitizer make the engine several times slower. A budget scaled by it still catches a hang or a wait
// that runs out its time-out.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ORVANE_SLOW_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ORVANE_SLOW_SANITIZER 1
#endif

namespace Orvane::Testing
{
#if defined(ORVANE_SLOW_SANITIZER)
    constexpr int C_SANITIZER_SLOWDOWN = 5;
#else
    constexpr int C_SANITIZER_SLOWDOWN = 1;
#endif
} // namespace Orvane::Testing
