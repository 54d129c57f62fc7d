// A host's progress callback as the engine's progress sink: the host hears
// the totals before the work starts and the counts done as it goes, and a
// false from it raises to stop the work, which then fails like any other.
#pragma once

#include <Velk/Serialization/ZipProgress.h>

#include "engine/core/ZipProgressSink.h"

#include <cstdint>

namespace Velk::Serialization {

class ProgressReport
{
public:
    // Tells `callback`, when set, that nothing of the totals is done yet.
    ProgressReport(const ZipProgressCallback& callback, std::uint64_t entriesTotal, std::uint64_t bytesTotal);

    // A sink that reports to the callback; empty when there is none.
    ZipEngine::ZipProgressSink sink();

private:
    void report(std::uint64_t entriesDone, std::uint64_t bytesDone);

    const ZipProgressCallback& m_callback;
    ZipProgress m_progress;
};

} // namespace Velk::Serialization
