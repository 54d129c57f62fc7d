// Reading side of a stream: typed values, raw bytes and sub-streams.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

class IBinaryReadStream;

class VELK_ARCHIVE_API IReadStreamBase
{
public:
    virtual ~IReadStreamBase();

    virtual bool binaryFormat() const = 0;
    virtual bool eof() const = 0;
    virtual void dumpOutStreamBuffer() const = 0;

    virtual bool read(double* values, std::uint32_t count) const = 0;
    virtual bool read(double& value) const = 0;
    virtual bool read(float* values, std::uint32_t count) const = 0;
    virtual bool read(float& value) const = 0;
    virtual bool read(std::uint64_t* values, std::uint32_t count) const = 0;
    virtual bool read(std::uint64_t& value) const = 0;
    virtual bool read(unsigned int* values, std::uint32_t count) const = 0;
    virtual bool read(unsigned int& value) const = 0;
    virtual bool read(unsigned short* values, std::uint32_t count) const = 0;
    virtual bool read(unsigned short& value) const = 0;
    virtual bool read(unsigned char* values, std::uint32_t count) const = 0;
    virtual bool read(unsigned char& value) const = 0;
    virtual bool read(std::int64_t* values, std::uint32_t count) const = 0;
    virtual bool read(std::int64_t& value) const = 0;
    virtual bool read(int* values, std::uint32_t count) const = 0;
    virtual bool read(int& value) const = 0;
    virtual bool read(short* values, std::uint32_t count) const = 0;
    virtual bool read(short& value) const = 0;
    virtual bool read(char* values, std::uint32_t count) const = 0;
    virtual bool read(char& value) const = 0;
    virtual bool read(bool* values, std::uint32_t count) const = 0;
    virtual bool read(bool& value) const = 0;

    virtual IBinaryReadStream* makeSubStream(std::uint64_t offset, std::uint32_t length) const = 0;
    virtual void deleteSubStream() = 0;
    virtual std::uint32_t readByteArray(char* buffer, unsigned int& length) = 0;
};

} // namespace Sarn
