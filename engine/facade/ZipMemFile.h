// An in-memory file: an owned buffer that grows in steps, from the memory of
// the environment it is made with (malloc and realloc, so that hosts release
// a buffer handed to them with free), foreign bytes (a host buffer, a window
// onto another file) read in place and never freed or grown, or a share of a
// block that holds many files' contents (ZipMemBlock.h): read in place, and
// moved to a buffer of its own by the first change other than its filling.
// An owned buffer goes back to that same environment, which must outlive the
// file.
#pragma once

#include "engine/facade/ZipAbstractFile.h"

#include <atomic>
#include <cstdint>

namespace Velk::OS {
class Env;
}
namespace ZipEngine {
class ZipMemBlock;
}

class CZipMemFile : public CZipAbstractFile
{
public:
    explicit CZipMemFile(Velk::OS::Env& env, std::uint64_t growBy = 1024);
    // Over `length` foreign bytes at `data`.
    CZipMemFile(Velk::OS::Env& env, unsigned char* data, std::uint64_t length, std::uint64_t growBy = 0);
    ~CZipMemFile() override;

    CZipMemFile(const CZipMemFile&) = delete;
    CZipMemFile& operator=(const CZipMemFile&) = delete;

    // Drops the current content and reads `length` foreign bytes in place.
    void Attach(unsigned char* data, std::uint64_t length, std::uint64_t growBy = 0);
    // Hands the owned buffer to the caller (release it with free) and leaves
    // the file empty. Gives null for an empty file.
    unsigned char* Detach();
    // Replaces the content with the source's bytes from its position to its
    // end; the source's position moves to its end, this file's goes to 0.
    // A source whose content lies in a block shares that block with the
    // copy rather than being copied.
    void Copy(CZipAbstractFile& source);

    // Drops the content and holds `block`, whose `capacity` bytes at
    // `start` become this file's buffer, empty: setLengthForOverwrite up to
    // `capacity` fills them in place. Any other change (a write, SetLength,
    // growing past `capacity`) first moves the content to a buffer of its
    // own and lets go of the block.
    void shareBlock(ZipEngine::ZipMemBlock& block, unsigned char* start, std::uint64_t capacity);
    // True while the content lies in a block.
    bool inBlock() const { return m_block != nullptr; }
    // True for a file that holds nothing and never did (or was emptied by
    // Attach or Detach): no buffer, no block, no foreign bytes.
    bool isBare() const { return m_buffer == nullptr && m_block == nullptr; }

    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    void Write(const void* buffer, std::uint64_t count) override;
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetLength() const override { return m_length; }
    // Sets the length; bytes added are zeros. A buffer that must grow for it
    // is made exactly that long: a length set at once is the final one far
    // more often than a start for appending.
    void SetLength(std::uint64_t length) override;
    // As SetLength, but bytes added are left as they are, for a caller that
    // overwrites all of them at once (an entry being extracted). Within a
    // block share's capacity the file stays in the block.
    void SetLengthForOverwrite(std::uint64_t length);
    void Flush() override {}
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override;
    const unsigned char* GetDirectData() const override { return m_buffer; }

    // The values parts work with directly.
    std::uint64_t GetGrowBy() const { return m_growBy; }
    void SetGrowBy(std::uint64_t growBy) { m_growBy = growBy; }
    std::uint64_t GetBufferSize() const { return m_bufferSize; }
    // The bytes in place; for a file in a block they are shared with other
    // files and must not be written through it (the extraction's filling
    // after setLengthForOverwrite aside).
    unsigned char* GetBuffer() const { return m_buffer; }
    // The environment whose memory an owned buffer comes from.
    Velk::OS::Env& env() const { return m_env; }

    // A number for the content as it is now, unique among all memory files
    // of the process: two calls give the same number, on this file or any
    // other, only when no Write, SetLength, SetLengthForOverwrite, Attach,
    // Detach or Copy came in between on this file, so that equal numbers
    // mean the same bytes. (Bytes changed through GetBuffer are the
    // caller's to account for.) Numbers are drawn only when asked for, so
    // that a mutation costs one store.
    std::uint64_t GetContentVersion() const;

    // Makes the buffer hold at least `size` bytes: grown by the growth
    // policy, or to exactly `size` when `exact`.
    void reserve(std::uint64_t size, bool exact = false);

private:
    void freeBuffer();
    // Moves the content out of its block into a buffer of its own of
    // exactly `capacity` bytes, keeping what fits; lets go of the block.
    void leaveBlock(std::uint64_t capacity);
    // Every mutation ends here: the next GetContentVersion draws a new number.
    void contentChanged() { m_contentVersion.store(kUnnumbered, std::memory_order_relaxed); }

    static constexpr std::uint64_t kUnnumbered = 0;

    Velk::OS::Env& m_env;
    unsigned char* m_buffer = nullptr;
    std::uint64_t m_growBy = 1024;
    std::uint64_t m_position = 0;
    std::uint64_t m_bufferSize = 0;
    std::uint64_t m_length = 0;
    bool m_ownsBuffer = true;
    // The block the buffer lies in, held by this file; null for a buffer of
    // its own or foreign bytes.
    ZipEngine::ZipMemBlock* m_block = nullptr;
    // kUnnumbered until asked for after the last mutation. Atomic so that
    // readers of one file may ask side by side.
    mutable std::atomic<std::uint64_t> m_contentVersion{kUnnumbered};
};
