/*
 * Feeds the library's progress counts to the terminal and answers each call with whether to go on.
 */
#include "tools/velkarc/LibraryProgress.h"

namespace velkarc {

LibraryProgress::LibraryProgress(bool cancellable)
    : m_progress(0, 0)
{
    if (cancellable)
        m_interrupts.emplace();
}

Velk::Serialization::ZipProgressCallback LibraryProgress::callback()
{
    // Captures this object, which must outlive the library call using the callback.
    return [this](const Velk::Serialization::ZipProgress& progress) {
        m_progress.show(progress.entriesDone, progress.entriesTotal, progress.bytesDone, progress.bytesTotal);
        return !interrupted();
    };
}

bool LibraryProgress::interrupted() const
{
    return m_interrupts && interruptRequested();
}

} // namespace velkarc
