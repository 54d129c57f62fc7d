// A write of several runs of bytes, lying apart in memory, in one go: the
// runs go out in order as if they were one block, without being copied
// together first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>

namespace Velk::OS {

// A run of `size` bytes at `data`.
struct ByteRun
{
    const void* data = nullptr;
    std::uint64_t size = 0;
};

// Writes some bytes of the `count` runs at `runs`, in order from the first:
// `written` gets how many; 0 with no error means a full device.
using GatheredWriteStep =
    std::function<std::error_code(const ByteRun* runs, std::size_t count, std::uint64_t& written)>;

// Writes every byte of the `count` runs at `runs` through `step`, which is
// given at most `maxRuns` of them at a time (none empty) and may write
// fewer bytes than it is given: what is left of a run partly written is
// given again.
std::error_code writeAllGathered(const ByteRun* runs, std::size_t count, std::size_t maxRuns,
                                 const GatheredWriteStep& step);

} // namespace Velk::OS
