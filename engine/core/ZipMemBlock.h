// One block of memory that holds the contents of many in-memory files at
// once: an open gives the entries of each batch it extracts one block
// instead of one heap allocation per entry per thread (which grew every
// codec thread's heap step by step). The block counts its holders, the
// files whose content lies in it and whoever is still handing it out, and
// goes back to the environment it came from when the last holder lets go,
// as the files' own buffers do; that environment must outlive the block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Velk::OS {
class Env;
}

namespace ZipEngine {

class ZipMemBlock;

// Lets go of one hold on a block.
struct ZipMemBlockRelease
{
    void operator()(ZipMemBlock* block) const noexcept;
};

// One hold on a block, let go of when destroyed.
using ZipMemBlockHold = std::unique_ptr<ZipMemBlock, ZipMemBlockRelease>;

class ZipMemBlock
{
public:
    // Where each content in a block starts: at a multiple of this, as a
    // heap allocation would.
    static constexpr std::size_t kAlignment = 16;

    // The room a content of `size` bytes takes in a block.
    static std::uint64_t footprint(std::uint64_t size)
    {
        return (size + kAlignment - 1) / kAlignment * kAlignment;
    }

    // A block of `size` usable bytes from `env`, held once by the caller:
    // from the heap when small, mapped from the system when large (see
    // Env::mapMemory). Null when the environment has no memory for it, or
    // refuses it (a fault gate's std::bad_alloc is taken as a refusal), so
    // that the caller can go on without a block.
    static ZipMemBlockHold make(Velk::OS::Env& env, std::uint64_t size) noexcept;

    ZipMemBlock(const ZipMemBlock&) = delete;
    ZipMemBlock& operator=(const ZipMemBlock&) = delete;

    // The first usable byte, aligned to kAlignment.
    unsigned char* data();

    // One more holder. Threads may hold and let go of a block side by side.
    void hold() noexcept { m_holders.fetch_add(1, std::memory_order_relaxed); }
    // One holder fewer: the last one gives the block back to its
    // environment.
    void release() noexcept;

private:
    ZipMemBlock(Velk::OS::Env& env, std::size_t bytes, bool mapped) : m_env(env), m_bytes(bytes), m_mapped(mapped)
    {
    }

    Velk::OS::Env& m_env; // where the memory came from
    std::size_t m_bytes;  // all of it, this header included
    bool m_mapped;
    std::atomic<std::size_t> m_holders{1};
};

} // namespace ZipEngine
