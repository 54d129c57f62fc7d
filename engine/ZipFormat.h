// Record layouts and little-endian field access of the ZIP format, shared by
// the reader and the writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

namespace ZipFormat {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndOfCentralDirSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndOfCentralDirSize = 22;
inline constexpr std::size_t kZip64EndOfCentralDirSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
// The end record and the longest comment it can carry.
inline constexpr std::size_t kEndSearchWindow = kEndOfCentralDirSize + 0xFFFF;

inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraExtendedTimestamp = 0x5455;
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

inline constexpr std::uint32_t kMax16 = 0xFFFF;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// MS-DOS directory attribute, in the low byte of the external attributes.
inline constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
// The "version made by" host byte of UNIX, whose entries carry a UNIX mode in
// the high half of the external attributes.
inline constexpr std::uint16_t kHostUnix = 3;

inline std::uint16_t load16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t load64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(load32(p)) | (static_cast<std::uint64_t>(load32(p + 4)) << 32);
}

inline void store16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void store32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void store64(unsigned char* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// DOS date and time (local time, two-second resolution) from POSIX seconds.
// Times before 1980 are written as 1980-01-01 00:00. The local time comes
// from the current environment (ZipDosTime.cpp).
void toDosTime(std::int64_t posixSeconds, std::uint16_t& dosDate, std::uint16_t& dosTime);

// POSIX seconds from a DOS date and time taken as local time.
std::int64_t fromDosTime(std::uint16_t dosDate, std::uint16_t dosTime);

} // namespace ZipFormat
