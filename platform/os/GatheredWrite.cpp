/*
 * Drives a step that may write less than it is given until every run is out, in order. The
 * position is a pair, the current run and the bytes of it already written; each round builds a
 * window from there and then moves the pair on by what the step reports.
 */
#include "platform/os/GatheredWrite.h"

#include <algorithm>
#include <vector>

namespace Velk::OS {

std::error_code writeAllGathered(const ByteRun* runs, std::size_t count, std::size_t maxRuns,
                                 const GatheredWriteStep& step)
{
    std::vector<ByteRun> window;
    window.reserve(std::min(count, maxRuns));
    std::size_t next = 0;     // the first run not written whole
    std::uint64_t skipped = 0; // its bytes written already
    while (true) {
        // Passes over empty runs, so the window's first entry holds at least one byte and a step
        // that writes nothing cannot be mistaken for success.
        while (next < count && runs[next].size == skipped) {
            ++next;
            skipped = 0;
        }
        if (next == count)
            return {};
        window.clear();
        window.push_back({static_cast<const unsigned char*>(runs[next].data) + skipped, runs[next].size - skipped});
        std::uint64_t given = window.back().size;
        for (std::size_t i = next + 1; i < count && window.size() < maxRuns; ++i) {
            if (runs[i].size != 0) {
                window.push_back(runs[i]);
                given += runs[i].size;
            }
        }
        std::uint64_t written = 0;
        if (const std::error_code error = step(window.data(), window.size(), written))
            return error;
        if (written == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        if (written > given)
            return std::make_error_code(std::errc::io_error);
        // With runs of 5, 0 and 4 bytes, 7 written finishes the first two and leaves `skipped` at
        // 2 in the third.
        while (written != 0) {
            const std::uint64_t left = runs[next].size - skipped;
            if (written < left) {
                skipped += written;
                break;
            }
            written -= left;
            ++next;
            skipped = 0;
        }
    }
}

} // namespace Velk::OS
