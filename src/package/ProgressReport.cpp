/*
 * Fills one progress record, totals once and counts at each report, and passes it to the host's
 * callback.
 */
#include "src/package/ProgressReport.h"

#include "engine/core/ZipRaise.h"

namespace Velk::Serialization {

ProgressReport::ProgressReport(const ZipProgressCallback& callback, std::uint64_t entriesTotal,
                               std::uint64_t bytesTotal)
    : m_callback(callback)
{
    m_progress.entriesTotal = entriesTotal;
    m_progress.bytesTotal = bytesTotal;
    // A false answer here raises out of the constructor, before any sink exists.
    report(0, 0);
}

ZipEngine::ZipProgressSink ProgressReport::sink()
{
    if (!m_callback)
        return {};
    // The sink holds a bare `this`, so this object must outlive it.
    return [this](std::uint64_t entriesDone, std::uint64_t bytesDone) { report(entriesDone, bytesDone); };
}

void ProgressReport::report(std::uint64_t entriesDone, std::uint64_t bytesDone)
{
    if (!m_callback)
        return;
    m_progress.entriesDone = entriesDone;
    m_progress.bytesDone = bytesDone;
    if (!m_callback(m_progress))
        ZipEngine::raise(CZipException::eGeneric, "cancelled");
}

} // namespace Velk::Serialization
