// Signatures, constants and little-endian field access of the ZIP format,
// shared by the reader and the writer. The records' layouts are in
// ZipRecords.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace Velk::OS {
class Env;
}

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
// For a deflated entry: the compression option its compressor used.
inline constexpr std::uint16_t kFlagDeflateOptions = 0x0006;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// The name of a compression method code (APPNOTE 4.4.5), or null for a code
// the format does not assign.
constexpr const char* methodName(std::uint16_t method)
{
    switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2: case 3: case 4: case 5: return "reduced";
    case 6: return "imploded";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 10: return "IBM TERSE (old)";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE (new)";
    case 19: return "IBM LZ77";
    case 93: return "zstd";
    case 94: return "MP3";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return nullptr;
    }
}

inline constexpr std::uint32_t kMax16 = 0xFFFF;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// MS-DOS directory attribute, in the low byte of the external attributes.
inline constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
// The "version made by" host byte of UNIX, whose entries carry a UNIX mode in
// the high half of the external attributes.
inline constexpr std::uint16_t kHostUnix = 3;
// The file type bits of a UNIX mode, and the types of a directory and of a
// regular file.
inline constexpr std::uint32_t kUnixFileTypeMask = 0170000;
inline constexpr std::uint32_t kUnixDirectoryType = 0040000;
inline constexpr std::uint32_t kUnixRegularFileType = 0100000;
// The modes new entries get: a directory rwxr-xr-x, a regular file rw-r--r--.
inline constexpr std::uint32_t kDefaultDirectoryMode = 040755;
inline constexpr std::uint32_t kDefaultFileMode = 0100644;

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

// The `size` bytes at `data` as characters, for the records' variable parts.
inline std::string_view bytesView(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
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
// Times before 1980 are written as 1980-01-01 00:00. The local time comes
// from `env` (ZipDosTime.cpp).
void toDosTime(Velk::OS::Env& env, std::int64_t posixSeconds, std::uint16_t& dosDate, std::uint16_t& dosTime);

// POSIX seconds from a DOS date and time taken as local time in `env`.
std::int64_t fromDosTime(Velk::OS::Env& env, std::uint16_t dosDate, std::uint16_t dosTime);

} // namespace ZipEngine::Format
