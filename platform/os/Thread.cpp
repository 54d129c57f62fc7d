// Threads, on any platform the library builds for.
#include "Thread.h"

#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace Velk::OS {

// Does not enter the scheduler, so a long wait also needs yieldThread() or a real block.
void spinWaitHint()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

void yieldThread()
{
    std::this_thread::yield();
}

// On Windows the handler is dropped and never called; elsewhere it stays registered, once for each
// call made with it.
void onForkInChild(void (*handler)())
{
#if !defined(_WIN32)
    pthread_atfork(nullptr, nullptr, handler);
#else
    (void)handler;
#endif
}

} // namespace Velk::OS
