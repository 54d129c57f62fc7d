// Watches and fails the allocations of a test executable. Linking
// AllocationProbe.cpp replaces the global operator new and delete; install()
// also routes the in-memory files' buffers through the probe. Two uses:
//  - metering: the bytes asked for between two points, to show that opening
//    an archive allocates in proportion to what the archive can hold;
//  - exhaustion: the Nth allocation from now throws std::bad_alloc, to show
//    that an operation that runs out of memory half-way leaves nothing
//    behind and the host gets the exception.
#pragma once

#include <cstdint>

namespace velk_test::probe {

// Routes the in-memory files' allocations through the probe as well.
void install();

// Bytes requested (operator new and in-memory file buffers) since the last
// resetMeter(), and the number of allocations.
void resetMeter();
std::uint64_t requestedBytes();
std::uint64_t allocationCount();

// The allocation `allowed` allocations from now fails (0: the next one),
// and so does every one after it until disarm().
void failAfter(std::uint64_t allowed);
void disarm();

} // namespace velk_test::probe
