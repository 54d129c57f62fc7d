/*
 * Builds one line of the long listing by appending columns to the caller's string; nothing here
 * clears that string or ends the line. appendDetailsLine picks the folder or the part layout, then
 * calls the column helpers from left to right and puts the separators between them. Both layouts
 * must keep the same widths and order for the columns to line up. Text wider than its column is
 * kept whole and pushes the rest of the line to the right.
 */
#include "tools/velkarc/EntryDetails.h"

#include "tools/velkarc/Utf8Text.h"

#include <charconv>
#include <ctime>

namespace velkarc {

namespace {

// A UNIX mode's file type, as ZIP archives record it whatever the host.
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kSymbolicLinkType = 0120000;

// The columns' widths (the kind and mode take 10): date, size, compressed
// size, method, CRC-32.
constexpr std::size_t kDateWidth = 16;
constexpr std::size_t kSizeWidth = 14;
constexpr std::size_t kMethodWidth = 9;
constexpr std::size_t kCrcWidth = 8;

void appendLeft(std::string& line, std::string_view text, std::size_t width)
{
    line += text;
    if (text.size() < width)
        line.append(width - text.size(), ' ');
}

void appendRight(std::string& line, std::string_view text, std::size_t width)
{
    if (text.size() < width)
        line.append(width - text.size(), ' ');
    line += text;
}

void appendNumber(std::string& line, std::uint64_t value, std::size_t width)
{
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
    // needs no check.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    appendRight(line, std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)), width);
}

void appendPermissions(std::string& line, char kind, std::uint32_t mode)
{
    line += kind;
    const char letters[] = "rwxrwxrwx";
    // The mask moves from the owner's read bit down to the others' execute bit: 0644 gives
    // "rw-r--r--". Bits above these nine, such as set-user-ID, are not shown.
    for (std::size_t i = 0; i < 9; ++i)
        line += (mode & (0400u >> i)) != 0 ? letters[i] : '-';
}

// The time as the local clock shows it, to the minute.
void appendDate(std::string& line, std::int64_t posixSeconds)
{
    const std::time_t time = static_cast<std::time_t>(posixSeconds);
    std::tm local{};
    // The reentrant forms, which read the time zone once, not per call.
#ifdef _WIN32
    const bool converted = localtime_s(&local, &time) == 0;
#else
    const bool converted = localtime_r(&time, &local) != nullptr;
#endif
    char text[32];
    // A four-digit year makes exactly kDateWidth characters. A time that cannot be converted
    // leaves length at 0 and shows as "-".
    const std::size_t length = converted ? std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) : 0;
    appendLeft(line, length > 0 ? std::string_view(text, length) : std::string_view("-"), kDateWidth);
}

void appendMethod(std::string& line, std::uint16_t method)
{
    if (const char* name = ZipCatalog::methodName(method)) {
        appendLeft(line, name, kMethodWidth);
        return;
    }
    // The line already holds earlier columns, so the padding is measured from here: an unnamed
    // method 99 fills the nine characters exactly, while 100 runs one over.
    const std::size_t start = line.size();
    line += "method ";
    appendNumber(line, method, 0);
    if (line.size() - start < kMethodWidth)
        line.append(kMethodWidth - (line.size() - start), ' ');
}

void appendCrc(std::string& line, std::uint32_t crc)
{
    const char hex[] = "0123456789abcdef";
    // Starts at the top four bits and keeps leading zeros, so the result always fills kCrcWidth:
    // 0x1a2b becomes "00001a2b".
    for (int shift = 28; shift >= 0; shift -= 4)
        line += hex[(crc >> shift) & 0xF];
}

} // namespace

bool isSymbolicLinkMode(std::uint32_t mode)
{
    // The permission bits must be masked off first: 0120777 becomes 0120000, a link.
    return (mode & kFileTypeMask) == kSymbolicLinkType;
}

void appendDetailsLine(std::string& line, const CatalogView& view, const ResolvedNode& node, std::string_view name)
{
    if (node.folder) {
        // Null when no directory entry names the folder; the placeholders then take the same
        // widths, and the size still comes from the tree.
        const ZipCatalogEntry* entry = view.entryOf(*node.folder);
        if (entry)
            appendPermissions(line, 'd', entry->mode);
        else
            line += "d?????????";
        line += "  ";
        if (entry)
            appendDate(line, entry->modificationTime);
        else
            appendLeft(line, "-", kDateWidth);
        line += ' ';
        appendNumber(line, view.bytesBelow(*node.folder), kSizeWidth);
        line += ' ';
        appendRight(line, "-", kSizeWidth);
        line += "  ";
        appendLeft(line, "-", kMethodWidth);
        line += ' ';
        appendRight(line, "-", kCrcWidth);
        line += "  ";
        line += name;
        return;
    }
    // A node without a folder must carry a part that has an entry, since both pointers are
    // dereferenced here.
    const ZipCatalogEntry& entry = *view.entryOf(*node.part);
    const bool link = isSymbolicLinkMode(entry.mode);
    appendPermissions(line, link ? 'l' : '-', entry.mode);
    line += "  ";
    appendDate(line, entry.modificationTime);
    line += ' ';
    appendNumber(line, entry.size, kSizeWidth);
    line += ' ';
    appendNumber(line, entry.compressedSize, kSizeWidth);
    line += "  ";
    appendMethod(line, entry.method);
    line += ' ';
    appendCrc(line, entry.crc32);
    line += "  ";
    line += name;
    if (!link)
        return;
    // Unlike `name`, which the caller has already made fit to show, the target is raw and goes
    // through printable; an empty one shows as "?".
    const std::string target = view.linkTarget(*node.part);
    line += " -> ";
    line += target.empty() ? "?" : printable(std::string_view(target));
}

} // namespace velkarc
