/*
 * Rebuilds blocks of extra fields, either with a new modification time or cut down to a size
 * limit. Fields are taken in order through forEach() and appended to a fresh string, so the input
 * block stays as it was. The time is first converted to a field's own unit and range; a field that
 * cannot hold it is left out rather than kept with the old time.
 */
#include "engine/core/ZipExtraFields.h"

#include <limits>
#include <optional>

namespace ZipEngine::ExtraFields {

namespace {

using Format::appendLittleEndian;
using Format::load16;

// Seconds from 1601-01-01 to 1970-01-01, and NTFS time units per second.
constexpr std::int64_t kNtfsEpochOffset = 11644473600;
constexpr std::int64_t kNtfsUnitsPerSecond = 10000000;
constexpr std::uint16_t kNtfsTimesTag = 1;
constexpr std::size_t kNtfsReservedSize = 4;
constexpr std::size_t kNtfsTimesSize = 24; // modification, access, creation
constexpr std::size_t kUnixTimesSize = 8;  // access, modification

// Times before 1970 keep their two's complement bits: -1 becomes 0xFFFFFFFF.
std::optional<std::uint32_t> unixSeconds(std::int64_t time)
{
    if (time < std::numeric_limits<std::int32_t>::min() || time > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(time));
}

std::optional<std::uint64_t> ntfsTime(std::int64_t time)
{
    // Both bounds are checked before the arithmetic, so neither the sum nor the product can
    // overflow; time 0 gives 116444736000000000.
    if (time < -kNtfsEpochOffset || time > std::numeric_limits<std::int64_t>::max() / kNtfsUnitsPerSecond - kNtfsEpochOffset)
        return std::nullopt;
    return static_cast<std::uint64_t>((time + kNtfsEpochOffset) * kNtfsUnitsPerSecond);
}

// Overwrites `width` bytes in place, lowest first; the caller has checked that they exist.
void store(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The NTFS field's data with the modification and access times of its
// times attribute made `time`; nothing when it is malformed or cannot hold
// the time.
std::optional<std::string> retimedNtfs(std::string_view data, std::int64_t time)
{
    const std::optional<std::uint64_t> units = ntfsTime(time);
    if (!units || data.size() < kNtfsReservedSize)
        return std::nullopt;
    std::string bytes(data);
    std::size_t at = kNtfsReservedSize;
    // `at` never passes the size, so the unsigned difference cannot wrap; a tail shorter than a
    // header is kept as it is.
    while (bytes.size() - at >= kFieldHeaderSize) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        const std::uint16_t tag = load16(p);
        const std::size_t size = load16(p + 2);
        if (size > bytes.size() - at - kFieldHeaderSize)
            return std::nullopt;
        if (tag == kNtfsTimesTag) {
            if (size < kNtfsTimesSize)
                return std::nullopt;
            // Modification and access times are replaced; the creation time behind them stays.
            store(bytes, at + kFieldHeaderSize, *units, 8);
            store(bytes, at + kFieldHeaderSize + 8, *units, 8);
        }
        at += kFieldHeaderSize + size;
    }
    return bytes;
}

// A UNIX field's data with its access and modification times made `time`.
std::optional<std::string> retimedUnix(std::string_view data, std::int64_t time)
{
    const std::optional<std::uint32_t> seconds = unixSeconds(time);
    if (!seconds || data.size() < kUnixTimesSize)
        return std::nullopt;
    std::string bytes(data);
    store(bytes, 0, *seconds, 4);
    store(bytes, 4, *seconds, 4);
    return bytes;
}

void appendField(std::string& block, std::uint16_t id, std::string_view data)
{
    std::vector<unsigned char> header;
    appendFieldHeader(header, id, static_cast<std::uint16_t>(data.size()));
    block.append(header.begin(), header.end());
    block.append(data);
}

} // namespace

std::string withModificationTime(std::string_view block, std::int64_t time)
{
    std::string result;
    // Outside the signed 32-bit range no timestamp field is written, and the old one is still
    // dropped below.
    if (const std::optional<std::uint32_t> seconds = unixSeconds(time)) {
        std::vector<unsigned char> data;
        appendLittleEndian(data, kTimestampHasModificationTime);
        appendLittleEndian(data, *seconds);
        appendField(result, Format::kExtraExtendedTimestamp,
                    std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    forEach(block, [&](std::uint16_t id, std::string_view data) {
        if (id == Format::kExtraExtendedTimestamp)
            return;
        std::optional<std::string> retimed;
        if (id == kNtfsId)
            retimed = retimedNtfs(data, time);
        else if (id == kInfoZipUnixId || id == kPkwareUnixId)
            retimed = retimedUnix(data, time);
        else
            retimed = std::string(data);
        if (retimed)
            appendField(result, id, *retimed);
    });
    return result;
}

std::string fitted(std::string_view block, std::size_t room)
{
    std::string kept;
    forEach(block, [&](std::uint16_t, std::string_view data) {
        // `kept` never outgrows `room`, so the difference cannot wrap. A field too large is
        // skipped while later ones may still fit: with room 30, whole fields of 20, 30 and 8 bytes
        // leave the first and third.
        if (kFieldHeaderSize + data.size() <= room - kept.size())
            kept.append(data.data() - kFieldHeaderSize, kFieldHeaderSize + data.size());
    });
    return kept;
}

} // namespace ZipEngine::ExtraFields
