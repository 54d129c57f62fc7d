/*
 * Two signal handlers set one flag that work polls at its own pace, since a handler may do little
 * more than such a store.
 */
#include "tools/velkarc/Interruption.h"

namespace velkarc {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void noteInterrupt(int)
{
    g_interrupted = 1;
}

} // namespace

InterruptScope::InterruptScope()
{
    // Cleared before the handlers go in, so that a signal arriving right after is kept.
    g_interrupted = 0;
    m_oldInterrupt = std::signal(SIGINT, noteInterrupt);
    m_oldTerminate = std::signal(SIGTERM, noteInterrupt);
}

InterruptScope::~InterruptScope()
{
    std::signal(SIGINT, m_oldInterrupt);
    std::signal(SIGTERM, m_oldTerminate);
}

bool interruptRequested()
{
    return g_interrupted != 0;
}

void stopIfInterrupted(const std::string& what)
{
    if (interruptRequested())
        throw InterruptedError(what + ": interrupted");
}

} // namespace velkarc
