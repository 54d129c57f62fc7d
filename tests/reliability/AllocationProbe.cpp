/*
 * Replaces the global operator new and delete with versions over malloc and free that pass each
 * request through one gate, admit(). The gate either throws, when the allowance set by failAfter()
 * is used up, or adds the request to the byte and call counters. Once install() has run, the
 * in-memory files call the same gate, so both kinds of allocation share one allowance and one
 * meter. The state is atomic, so threads may allocate at the same time.
 */
#include "AllocationProbe.h"

#include "ZipMemFile.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_requestedBytes{0};
std::atomic<std::uint64_t> g_allocations{0};
// Allocations that may still succeed; negative when disarmed.
std::atomic<std::int64_t> g_allowed{-1};

// Counts one allocation of `size` bytes, or throws when it is due to fail.
void admit(std::uint64_t size)
{
    std::int64_t allowed = g_allowed.load();
    // Takes one from the allowance; a failed exchange reloads it and tries again. After a success
    // `allowed` still holds the value before the decrement, so with failAfter(2) two requests pass
    // (2, then 1) and the third sees 0 and throws, uncounted.
    while (allowed > 0 && !g_allowed.compare_exchange_weak(allowed, allowed - 1)) {
    }
    if (allowed == 0)
        throw std::bad_alloc();
    g_requestedBytes.fetch_add(size, std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size)
{
    admit(size);
    // malloc(0) may return null, which would look like exhaustion, so one byte is asked for; the
    // meter still adds 0.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    // The nothrow forms must report failure as null; an exception leaving a noexcept function
    // would end the process.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace velk_test::probe {

void install()
{
    CZipMemFile::SetAllocationHook(&admit);
}

void resetMeter()
{
    g_requestedBytes = 0;
    g_allocations = 0;
}

std::uint64_t requestedBytes()
{
    return g_requestedBytes.load();
}

std::uint64_t allocationCount()
{
    return g_allocations.load();
}

void failAfter(std::uint64_t allowed)
{
    g_allowed = static_cast<std::int64_t>(allowed);
}

void disarm()
{
    g_allowed = -1;
}

} // namespace velk_test::probe

// Every plain form is replaced, so that each block goes back the way it came.
void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
