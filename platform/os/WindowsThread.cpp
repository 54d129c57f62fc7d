// Waiting in a busy loop on Windows.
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

} // namespace Velk::OS
