// Threads: the processor's spin-wait hint and giving up the rest of the
// thread's time slice in a busy loop, and what a child process made by
// fork() must learn first.
#pragma once

namespace Velk::OS {

// Tells the processor that the thread is spinning (PAUSE on x86, YIELD on
// ARM); nothing on other processors.
void spinWaitHint();

// Lets the scheduler run another thread.
void yieldThread();

// Has `handler` called in the child process right after every later fork(),
// where the forking thread is the only one left; nothing on systems without
// fork().
void onForkInChild(void (*handler)());

// True where the process's other threads are ended before the static
// objects of a library are destroyed at exit (Windows ends them first, and
// may have stopped one holding a lock), so that a static object must not
// wait for them or take locks they used.
bool otherThreadsEndBeforeStaticDestruction();

} // namespace Velk::OS
