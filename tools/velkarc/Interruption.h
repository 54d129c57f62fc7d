// Ctrl-C and SIGTERM as a request to stop: while an InterruptScope is in
// force they end no process but are noted, and the work under way asks
// interruptRequested() between its pieces, stops, cleans up what it made
// (temporary files, a half-written archive) and fails with
// InterruptedError. Outside any scope they act as the system's default.
#pragma once

#include "tools/velkarc/ToolError.h"

#include <csignal>

namespace velkarc {

class InterruptScope
{
public:
    // Clears any earlier request and takes over the two signals.
    InterruptScope();
    // Gives the signals back as they were.
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    void (*m_oldInterrupt)(int) = SIG_DFL;
    void (*m_oldTerminate)(int) = SIG_DFL;
};

// Whether an interrupt came while a scope was in force.
bool interruptRequested();

// Work that stopped for an interrupt; the message names what was left how.
class InterruptedError : public OperationError
{
public:
    using OperationError::OperationError;
};

// Raises InterruptedError("<what>: interrupted") when an interrupt came.
void stopIfInterrupted(const std::string& what);

} // namespace velkarc
