// Writing side of a stream: typed values and raw bytes.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

class VELK_ARCHIVE_API IWriteStreamBase
{
public:
    virtual ~IWriteStreamBase();

    virtual bool binaryFormat() const = 0;

    virtual bool write(const double* values, std::uint32_t count) = 0;
    virtual bool write(const double& value) = 0;
    virtual bool write(const float* values, std::uint32_t count) = 0;
    virtual bool write(const float& value) = 0;
    virtual bool write(const std::uint64_t* values, std::uint32_t count) = 0;
    virtual bool write(const std::uint64_t& value) = 0;
    virtual bool write(const unsigned int* values, std::uint32_t count) = 0;
    virtual bool write(const unsigned int& value) = 0;
    virtual bool write(const unsigned short* values, std::uint32_t count) = 0;
    virtual bool write(const unsigned short& value) = 0;
    virtual bool write(const unsigned char* values, std::uint32_t count) = 0;
    virtual bool write(const unsigned char& value) = 0;
    virtual bool write(const std::int64_t* values, std::uint32_t count) = 0;
    virtual bool write(const std::int64_t& value) = 0;
    virtual bool write(const int* values, std::uint32_t count) = 0;
    virtual bool write(const int& value) = 0;
    virtual bool write(const short* values, std::uint32_t count) = 0;
    virtual bool write(const short& value) = 0;
    virtual bool write(const char* values, std::uint32_t count) = 0;
    virtual bool write(const char& value) = 0;
    virtual bool write(const bool* values, std::uint32_t count) = 0;
    virtual bool write(const bool& value) = 0;

    virtual void flush() = 0;
    virtual std::uint32_t writeByteArray(const char* buffer, std::uint32_t length) = 0;
};

} // namespace Sarn
