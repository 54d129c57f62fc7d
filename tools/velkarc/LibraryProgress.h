// The library's progress of an open or a save, shown on the terminal as
// Progress shows it. While a save runs, an interrupt (Ctrl-C, or SIGTERM)
// cancels it through the callback instead of ending the process, so that
// the library leaves the archive as it was.
#pragma once

#include "tools/velkarc/Interruption.h"
#include "tools/velkarc/Progress.h"

#include <Velk/Serialization/ZipProgress.h>

#include <optional>

namespace velkarc {

class LibraryProgress
{
public:
    // With `cancellable`, interrupts cancel until the object goes away.
    explicit LibraryProgress(bool cancellable);
    LibraryProgress(const LibraryProgress&) = delete;
    LibraryProgress& operator=(const LibraryProgress&) = delete;

    Velk::Serialization::ZipProgressCallback callback();
    // Whether an interrupt came while it was in force.
    bool interrupted() const;

private:
    Progress m_progress;
    std::optional<InterruptScope> m_interrupts;
};

} // namespace velkarc
