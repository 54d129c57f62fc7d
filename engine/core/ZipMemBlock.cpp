#include "engine/core/ZipMemBlock.h"

#include "platform/os/Env.h"

#include <limits>
#include <new>

namespace ZipEngine {

namespace {

// Blocks from this size on are mapped: the heap would take them from the
// system one by one anyway, and a mapping is faulted in by the thread that
// fills it, without growing any heap. Smaller ones (a small archive's whole
// content) come from the heap, which costs less than a mapping.
constexpr std::uint64_t kMappedBytes = std::uint64_t{1} << 20;

// The header's room before the first usable byte.
constexpr std::size_t headerBytes()
{
    return (sizeof(ZipMemBlock) + ZipMemBlock::kAlignment - 1) / ZipMemBlock::kAlignment * ZipMemBlock::kAlignment;
}

} // namespace

void ZipMemBlockRelease::operator()(ZipMemBlock* block) const noexcept
{
    block->release();
}

ZipMemBlockHold ZipMemBlock::make(Velk::OS::Env& env, std::uint64_t size) noexcept
{
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) - headerBytes())
        return nullptr;
    const auto bytes = static_cast<std::size_t>(size + headerBytes());
    const bool mapped = bytes >= kMappedBytes;
    void* memory = nullptr;
    try {
        memory = mapped ? env.mapMemory(bytes) : env.allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (memory == nullptr)
        return nullptr;
    return ZipMemBlockHold(new (memory) ZipMemBlock(env, bytes, mapped));
}

unsigned char* ZipMemBlock::data()
{
    return reinterpret_cast<unsigned char*>(this) + headerBytes();
}

void ZipMemBlock::release() noexcept
{
    // The last holder sees every other holder's writes to the block before
    // it gives the memory back.
    if (m_holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Velk::OS::Env& env = m_env;
    const std::size_t bytes = m_bytes;
    const bool mapped = m_mapped;
    void* memory = this;
    this->~ZipMemBlock();
    if (mapped)
        env.unmapMemory(memory, bytes);
    else
        env.release(memory);
}

} // namespace ZipEngine
