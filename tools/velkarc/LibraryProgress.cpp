#include "LibraryProgress.h"

namespace velkarc {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void noteInterrupt(int)
{
    g_interrupted = 1;
}

} // namespace

LibraryProgress::LibraryProgress(bool cancellable)
    : m_progress(0, 0)
    , m_cancellable(cancellable)
{
    if (!m_cancellable)
        return;
    g_interrupted = 0;
    m_oldInterrupt = std::signal(SIGINT, noteInterrupt);
    m_oldTerminate = std::signal(SIGTERM, noteInterrupt);
}

LibraryProgress::~LibraryProgress()
{
    if (!m_cancellable)
        return;
    std::signal(SIGINT, m_oldInterrupt);
    std::signal(SIGTERM, m_oldTerminate);
}

Velk::Serialization::ZipProgressCallback LibraryProgress::callback()
{
    return [this](const Velk::Serialization::ZipProgress& progress) {
        m_progress.show(progress.entriesDone, progress.entriesTotal, progress.bytesDone, progress.bytesTotal);
        return !interrupted();
    };
}

bool LibraryProgress::interrupted() const
{
    return m_cancellable && g_interrupted != 0;
}

} // namespace velkarc
