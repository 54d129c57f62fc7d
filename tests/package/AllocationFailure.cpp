/*
 * Puts malloc and free behind the global operator new and delete, with a shared countdown that
 * decides when an allocation fails. The throwing forms go through allocate(), and the nothrow
 * forms turn its exception into null. Freeing never touches the countdown, so blocks can be
 * released while failures are armed.
 */
#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations that may still succeed; -1 when disarmed.
std::atomic<long> g_allowedAllocations{-1};

} // namespace

namespace velk_test {

void armAllocationFailure(long allowed)
{
    g_allowedAllocations = allowed;
}

void disarmAllocationFailure()
{
    g_allowedAllocations = -1;
}

} // namespace velk_test

namespace {

void* allocate(std::size_t size)
{
    long allowed = g_allowedAllocations.load();
    // A failed exchange reloads `allowed`: of two threads that both see 1, one takes it and the
    // other reads 0 and throws. Zero is never lowered, so failures go on until disarmed, and -1
    // skips both checks.
    while (allowed > 0 && !g_allowedAllocations.compare_exchange_weak(allowed, allowed - 1)) {
    }
    if (allowed == 0)
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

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
