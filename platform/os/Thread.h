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

// Keeps the library's code in the process until the process ends, for
// threads of its own that may outlive an unload of the library: on Windows
// the library pins its module once, so that a FreeLibrary no longer unmaps
// it; nothing on POSIX systems, where unloading runs the static destructors
// that end such threads. Cheap after the first call.
void keepLibraryLoaded();

} // namespace Velk::OS
