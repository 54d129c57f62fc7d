// Waiting in a busy loop: the processor's spin-wait hint and giving up the
// rest of the thread's time slice.
#pragma once

namespace Velk::OS {

// Tells the processor that the thread is spinning (PAUSE on x86, YIELD on
// ARM); nothing on other processors.
void spinWaitHint();

// Lets the scheduler run another thread.
void yieldThread();

} // namespace Velk::OS
