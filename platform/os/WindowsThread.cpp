// Threads on Windows: waiting in a busy loop; there is no fork().
#include "Thread.h"

#include <windows.h>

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

} // namespace Velk::OS
