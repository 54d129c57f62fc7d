// The archive "-" on standard input, as a file read at any offset, so that
// an archive of any size arrives in bounded memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkarc {

// Standard input as a file: itself when it is a file that can be read at
// any offset (a redirected file), else a temporary file that it is copied
// to, in pieces. The temporary file is the C library's: it has no name
// left in any directory while it is open (POSIX) or is deleted when closed
// (Windows), so it is gone when the command ends, however it ends.
class StandardInputFile
{
public:
    // Raises OperationError naming a read or write error, and for an
    // empty standard input.
    static std::shared_ptr<StandardInputFile> open();

    std::uint64_t size() const { return m_size; }
    // The `count` bytes at `offset`; false, with `fault`, when they do not
    // read. Safe to call from several threads at once.
    bool readAt(std::uint64_t offset, unsigned char* buffer, std::size_t count, std::string& fault);

private:
    struct CloseFile
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    StandardInputFile(std::unique_ptr<std::FILE, CloseFile> spool, std::uint64_t size);

    // Null when standard input is read in place.
    std::unique_ptr<std::FILE, CloseFile> m_spool;
    std::FILE* m_file;
    std::uint64_t m_size;
    std::mutex m_lock;
};

} // namespace velkarc
