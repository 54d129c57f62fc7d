#include "EntryDetails.h"

#include "Utf8Text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace velkarc {

namespace {

// A UNIX mode's file type, as ZIP archives record it whatever the host.
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kSymbolicLinkType = 0120000;

std::string permissionsText(std::uint32_t mode)
{
    std::string text = "rwxrwxrwx";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((mode & (0400u >> i)) == 0)
            text[i] = '-';
    }
    return text;
}

// The time as the local clock shows it, to the minute.
std::string dateText(std::int64_t posixSeconds)
{
    const std::time_t time = static_cast<std::time_t>(posixSeconds);
    char text[32] = "-";
    // (One thread: the C library's own buffer will do.)
    if (const std::tm* local = std::localtime(&time))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
    return text;
}

std::string methodText(std::uint16_t method)
{
    if (const char* name = ZipCatalog::methodName(method))
        return name;
    return "method " + std::to_string(method);
}

std::string columns(const std::string& kindAndMode, const std::string& date, std::uint64_t size,
                    const std::string& compressed, const std::string& method, const std::string& crc)
{
    char text[160];
    std::snprintf(text, sizeof text, "%-10s  %-16s %14" PRIu64 " %14s  %-9s %8s  ", kindAndMode.c_str(),
                  date.c_str(), size, compressed.c_str(), method.c_str(), crc.c_str());
    return text;
}

} // namespace

bool isSymbolicLinkMode(std::uint32_t mode)
{
    return (mode & kFileTypeMask) == kSymbolicLinkType;
}

std::string detailsLine(const CatalogView& view, const ResolvedNode& node, const std::string& name)
{
    if (node.folder) {
        const ZipCatalogEntry* entry = view.entryOf(*node.folder);
        const std::uint64_t size = view.totalsOf(*node.folder).bytes;
        if (!entry)
            return columns("d?????????", "-", size, "-", "-", "-") + name;
        return columns("d" + permissionsText(entry->mode), dateText(entry->modificationTime), size, "-", "-", "-") +
               name;
    }
    const ZipCatalogEntry& entry = *view.entryOf(*node.part);
    const bool link = isSymbolicLinkMode(entry.mode);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08" PRIx32, entry.crc32);
    const std::string line = columns((link ? "l" : "-") + permissionsText(entry.mode),
                                     dateText(entry.modificationTime), entry.size,
                                     std::to_string(entry.compressedSize), methodText(entry.method), crc) +
                             name;
    if (!link)
        return line;
    const std::string target = view.linkTarget(*node.part);
    return line + " -> " + (target.empty() ? "?" : printable(std::string_view(target)));
}

} // namespace velkarc
