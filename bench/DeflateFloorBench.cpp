// The floor for opening an archive: the least work that loads every entry of
// an archive file into memory. It finds the central directory itself, reads
// each entry with positional reads, inflates it with libdeflate into a buffer
// of its own that it keeps, and checks the CRC-32. Nothing else: no names are
// decoded, no tree is built, one thread.
//
//   deflate_floor_bench ARCHIVE
#include "bench/BenchSupport.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Signatures as readLE gives them: the file bytes 50 4B 05 06 read as 0x06054b50.
constexpr std::uint32_t endOfCentralDirSignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::size_t endOfCentralDirSize = 22;
// An archive comment may follow the end record, and its 16-bit length allows 65535 bytes at most,
// so the record starts within the last 22 + 65535 = 65557 bytes of the file.
constexpr std::size_t endSearchWindow = endOfCentralDirSize + 65535;

// Reads `width` bytes, at most 8, lowest byte first, whatever the host's byte order or the
// alignment. It starts at the last byte: 34 12 gives 0x12, then 0x12 << 8 | 0x34 = 0x1234.
std::uint64_t readLE(const unsigned char* bytes, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// What the load needs from one central header. Sizes and offset are 64 bits wide, although the
// header's own fields have 32, so that applyZip64Extra can put the larger values in place.
struct CentralEntry
{
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    bool directory = false;
};

// Owns the descriptor of the archive. Each read names its own offset, so there is no file position
// to keep track of between calls.
class ArchiveFile
{
public:
    explicit ArchiveFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat status{};
        // bench::fail ends the program, so an object that has been constructed has an open file
        // and a known size.
        if (m_fd < 0 || fstat(m_fd, &status) != 0) {
            bench::fail("cannot open " + path);
        }
        m_size = static_cast<std::uint64_t>(status.st_size);
    }
    ~ArchiveFile() { close(m_fd); }

    std::uint64_t size() const { return m_size; }

    // Fills the whole buffer or ends the program. pread may return fewer bytes than asked, hence
    // the loop; a result of 0 means the file ended early and counts as a failure like an error
    // does. A length of 0 reads nothing.
    void readAt(std::uint64_t offset, void* buffer, std::size_t length) const
    {
        auto* out = static_cast<unsigned char*>(buffer);
        while (length > 0) {
            const ssize_t got = pread(m_fd, out, length, static_cast<off_t>(offset));
            if (got <= 0) {
                bench::fail("short read at offset " + std::to_string(offset));
            }
            out += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
};

struct DirectoryLocation
{
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// Finds the end record by searching backwards from the end of the file, and prefers the ZIP64
// record's values where a locator points to one.
DirectoryLocation locateCentralDirectory(const ArchiveFile& file)
{
    const std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), endSearchWindow));
    std::vector<unsigned char> tail(window);
    const std::uint64_t tailStart = file.size() - window;
    file.readAt(tailStart, tail.data(), window);
    // Starts at the last position where a 22-byte record fits. The condition tests before it
    // decrements, so position 0 is tried too: a 22-byte file starts with at = 1 and runs the body
    // once with at = 0. A shorter file starts at 0, skips the body and reaches the failure below.
    for (std::size_t at = window >= endOfCentralDirSize ? window - endOfCentralDirSize + 1 : 0; at-- > 0;) {
        const unsigned char* record = tail.data() + at;
        if (readLE(record, 4) != endOfCentralDirSignature) {
            continue;
        }
        DirectoryLocation location{readLE(record + 10, 2), readLE(record + 12, 4), readLE(record + 16, 4)};
        const std::uint64_t recordOffset = tailStart + at;
        // A ZIP64 locator takes the 20 bytes directly before the end record. The test keeps the
        // unsigned subtraction from wrapping when there is no room for one.
        if (recordOffset >= 20) {
            unsigned char locator[20];
            file.readAt(recordOffset - 20, locator, sizeof locator);
            if (readLE(locator, 4) == zip64LocatorSignature) {
                unsigned char end64[56];
                // The locator holds the absolute offset of the ZIP64 end record at byte 8.
                file.readAt(readLE(locator + 8, 8), end64, sizeof end64);
                if (readLE(end64, 4) != zip64EndSignature) {
                    bench::fail("bad ZIP64 end record");
                }
                location = {readLE(end64 + 32, 8), readLE(end64 + 40, 8), readLE(end64 + 48, 8)};
            }
        }
        return location;
    }
    bench::fail("no end of central directory record");
}

// Replaces the 32-bit fields that hold 0xFFFFFFFF with the ZIP64 extra's values.
void applyZip64Extra(CentralEntry& entry, const unsigned char* extra, std::size_t length)
{
    // The extra area is a row of blocks, each a 2-byte id, a 2-byte size and that many bytes of
    // data. Blocks with other ids are stepped over.
    for (std::size_t at = 0; at + 4 <= length;) {
        const auto id = readLE(extra + at, 2);
        const auto size = static_cast<std::size_t>(readLE(extra + at + 2, 2));
        if (id == 0x0001) {
            const unsigned char* field = extra + at + 4;
            // The block's size is cut to what remains of the extra area, so a size that claims
            // more cannot lead the reads past it.
            const unsigned char* end = field + std::min(size, length - at - 4);
            // The block holds values only for the header fields that are saturated, in this fixed
            // order, so `field` advances only when a value is taken. If just the offset is
            // 0xFFFFFFFF, the first 8 bytes are the offset and not a size.
            for (std::uint64_t* value : {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeaderOffset}) {
                if (*value == 0xFFFFFFFFu && field + 8 <= end) {
                    *value = readLE(field, 8);
                    field += 8;
                }
            }
            return;
        }
        at += 4 + size;
    }
}

std::vector<CentralEntry> readCentralDirectory(const ArchiveFile& file)
{
    const DirectoryLocation location = locateCentralDirectory(file);
    std::vector<unsigned char> directory(location.size);
    file.readAt(location.offset, directory.data(), directory.size());
    std::vector<CentralEntry> entries;
    entries.reserve(location.entries);
    // The walk is bounded by the directory's size; the entry count from the end record only
    // reserves space. Each header has 46 fixed bytes, followed by name, extra area and comment.
    for (std::size_t at = 0; at + 46 <= directory.size();) {
        const unsigned char* header = directory.data() + at;
        if (readLE(header, 4) != centralHeaderSignature) {
            bench::fail("bad central directory header");
        }
        const auto nameLength = static_cast<std::size_t>(readLE(header + 28, 2));
        const auto extraLength = static_cast<std::size_t>(readLE(header + 30, 2));
        const auto commentLength = static_cast<std::size_t>(readLE(header + 32, 2));
        CentralEntry entry;
        entry.method = static_cast<std::uint16_t>(readLE(header + 10, 2));
        entry.crc = static_cast<std::uint32_t>(readLE(header + 16, 4));
        entry.compressedSize = readLE(header + 20, 4);
        entry.uncompressedSize = readLE(header + 24, 4);
        entry.localHeaderOffset = readLE(header + 42, 4);
        // A directory is recognised by the slash that ends its name; the length test keeps an
        // empty name from looking at the byte before it.
        entry.directory = nameLength > 0 && header[46 + nameLength - 1] == '/';
        // Has to come after the 32-bit fields are set, since it replaces those that hold
        // 0xFFFFFFFF.
        applyZip64Extra(entry, header + 46 + nameLength, extraLength);
        entries.push_back(entry);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        bench::fail("usage: deflate_floor_bench ARCHIVE");
    }
    // Started before the archive is opened, so opening it and reading the directory are part of
    // the time.
    bench::Measurement measurement;
    const ArchiveFile file(argv[1]);
    const std::vector<CentralEntry> entries = readCentralDirectory(file);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    // Grown as needed and never zero-filled: it only ever holds what was read.
    std::unique_ptr<unsigned char[]> compressed;
    std::size_t compressedCapacity = 0;
    std::vector<std::unique_ptr<unsigned char[]>> contents;
    contents.reserve(entries.size());
    std::uint64_t totalBytes = 0;
    for (const CentralEntry& entry : entries) {
        if (entry.directory) {
            continue;
        }
        unsigned char local[30];
        file.readAt(entry.localHeaderOffset, local, sizeof local);
        if (readLE(local, 4) != localHeaderSignature) {
            bench::fail("bad local header");
        }
        // The name and extra lengths are taken from the local header, because its extra area may
        // differ in length from the central one. A header at 1000 with an 8-byte name and a
        // 28-byte extra puts the data at 1000 + 30 + 8 + 28 = 1066.
        const std::uint64_t dataOffset = entry.localHeaderOffset + 30 + readLE(local + 26, 2) + readLE(local + 28, 2);
        auto content = std::make_unique_for_overwrite<unsigned char[]>(entry.uncompressedSize + 1);
        if (entry.method == 0) {
            file.readAt(dataOffset, content.get(), entry.uncompressedSize);
        } else if (entry.method == 8) {
            // Grows to at least double, so a run of slowly rising sizes does not allocate each
            // time: from 1000, an entry of 1200 gives 2000, and one of 5000 then gives 5000. The
            // old bytes are dropped, as each entry overwrites the buffer from its start.
            if (compressedCapacity < entry.compressedSize) {
                compressedCapacity = std::max<std::size_t>(entry.compressedSize, 2 * compressedCapacity);
                compressed = std::make_unique_for_overwrite<unsigned char[]>(compressedCapacity);
            }
            file.readAt(dataOffset, compressed.get(), entry.compressedSize);
            std::size_t produced = 0;
            const libdeflate_result result = libdeflate_deflate_decompress(
                inflater, compressed.get(), entry.compressedSize, content.get(), entry.uncompressedSize, &produced);
            // Success alone is not enough: a stream may end correctly after fewer bytes than the
            // directory states.
            if (result != LIBDEFLATE_SUCCESS || produced != entry.uncompressedSize) {
                bench::fail("inflate failed");
            }
        } else {
            bench::fail("unsupported method " + std::to_string(entry.method));
        }
        if (libdeflate_crc32(0, content.get(), entry.uncompressedSize) != entry.crc) {
            bench::fail("CRC mismatch");
        }
        totalBytes += entry.uncompressedSize;
        // Keeps every inflated entry alive until the measurement stops, so the peak covers the
        // whole loaded archive.
        contents.push_back(std::move(content));
    }
    libdeflate_free_decompressor(inflater);
    measurement.stop();
    bench::JsonLine()
        .add("entries", static_cast<std::uint64_t>(contents.size()))
        .add("bytes", totalBytes)
        .add(measurement)
        .print();
    return 0;
}
