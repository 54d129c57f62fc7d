// Threads on POSIX systems: waiting in a busy loop, and fork().
#include "platform/os/Thread.h"

#include <pthread.h>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace Velk::OS {

// Only a hint: the thread stays runnable and keeps its processor, unlike with yieldThread().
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

void onForkInChild(void (*handler)())
{
    // Registrations add up and cannot be withdrawn, so a handler passed twice runs twice in the
    // child.
    pthread_atfork(nullptr, nullptr, handler);
}

bool otherThreadsEndBeforeStaticDestruction()
{
    // exit() runs static destructors while other threads still run.
    return false;
}

void keepLibraryLoaded()
{
}

} // namespace Velk::OS
