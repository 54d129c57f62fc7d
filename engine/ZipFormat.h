// Signatures, constants and little-endian field access of the ZIP format,
// shared by the reader and the writer. The records' layouts are in
// ZipRecords.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace ZipEngine::Format {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndOfCentralDirSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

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

// The unsigned `T` stored little-endian at `p`.
template <std::unsigned_integral T>
T loadLittleEndian(const unsigned char* p)
{
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    return value;
}

// Appends `value` little-endian.
template <std::unsigned_integral T>
void appendLittleEndian(std::vector<unsigned char>& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline std::uint16_t load16(const unsigned char* p)
{
    return loadLittleEndian<std::uint16_t>(p);
}

inline std::uint32_t load32(const unsigned char* p)
{
    return loadLittleEndian<std::uint32_t>(p);
}

inline std::uint64_t load64(const unsigned char* p)
{
    return loadLittleEndian<std::uint64_t>(p);
}

// DOS date and time (local time, two-second resolution) from POSIX seconds.
// Times before 1980 are written as 1980-01-01 00:00.
inline void toDosTime(std::int64_t posixSeconds, std::uint16_t& dosDate, std::uint16_t& dosTime)
{
    std::time_t t = static_cast<std::time_t>(posixSeconds);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    if (local.tm_year < 80) {
        dosDate = (1 << 5) | 1;
        dosTime = 0;
        return;
    }
    if (local.tm_year > 207)
        local.tm_year = 207;
    dosDate = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    dosTime = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// POSIX seconds from a DOS date and time taken as local time.
inline std::int64_t fromDosTime(std::uint16_t dosDate, std::uint16_t dosTime)
{
    std::tm local{};
    local.tm_year = ((dosDate >> 9) & 0x7F) + 80;
    local.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    local.tm_mday = dosDate & 0x1F;
    local.tm_hour = (dosTime >> 11) & 0x1F;
    local.tm_min = (dosTime >> 5) & 0x3F;
    local.tm_sec = (dosTime & 0x1F) * 2;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

} // namespace ZipEngine::Format
