// An owned file descriptor (see DiskCalls.h), closed when it goes away.
#pragma once

#include "tools/velkarc/DiskCalls.h"

#include <utility>

namespace velkarc {

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            disk::close(m_fd);
    }

    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and gives close()'s result, so that a failed write-back can be reported.
    int close() { return disk::close(std::exchange(m_fd, -1)); }

private:
    int m_fd = -1;
};

} // namespace velkarc
