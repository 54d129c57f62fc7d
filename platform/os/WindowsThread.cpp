// Threads on Windows: waiting in a busy loop, keeping the library loaded for
// its threads; there is no fork().
#include "platform/os/Thread.h"

#include <windows.h>

#include <atomic>

namespace Velk::OS {

void spinWaitHint()
{
    YieldProcessor();
}

void yieldThread()
{
    SwitchToThread();
}

void onForkInChild(void (*)())
{
}

bool otherThreadsEndBeforeStaticDestruction()
{
    return true;
}

void keepLibraryLoaded()
{
    static std::atomic<bool> pinned{false};
    if (pinned.exchange(true, std::memory_order_relaxed))
        return;
    // The module that holds this function: the DLL, or the program that
    // links the library in. Pinned, it stays until the process ends.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinned), &module);
}

} // namespace Velk::OS
