// The node base: the owned name, the parent link and the path in the package.
#include <Velk/Serialization/ZipData.h>
#include <Velk/Serialization/ZipFolder.h>

#include "engine/core/ZipKeptEntry.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"

#include <cwchar>

namespace Velk::Serialization {

namespace {

std::uint64_t nameLength(const wchar_t* name)
{
    return name != nullptr ? std::wcslen(name) : 0;
}

} // namespace

ZipData::ZipData() : m_parent(nullptr), m_name(nullptr) {}

ZipData::ZipData(ZipData* parent, const wchar_t* name) : m_parent(nullptr), m_name(nullptr)
{
    // Named before the parent link is set: the new node is not listed yet,
    // and its parent may be locked by the caller that makes it.
    setName(name, false);
    m_parent = parent;
}

ZipData::~ZipData()
{
    delete[] m_name;
}

std::int64_t ZipData::getModificationTime() const
{
    if (m_modificationTime != kTimeOfSave)
        return m_modificationTime;
    // A host's call: the time zone is the platform's own.
    if (m_keptEntry && keepsEntryTime())
        return m_keptEntry->modificationTime(Velk::OS::defaultEnv());
    return kTimeOfSave;
}

void ZipData::setModificationTime(std::int64_t posixSeconds)
{
    m_modificationTime = posixSeconds;
}

std::uint32_t ZipData::getMode() const
{
    if (m_mode != kDefaultMode)
        return m_mode;
    return m_keptEntry ? m_keptEntry->systemAttributes() : kDefaultMode;
}

void ZipData::setMode(std::uint32_t mode)
{
    m_mode = mode;
}

std::uint32_t ZipData::savedMode(std::uint32_t fileType) const
{
    constexpr std::uint32_t kFileTypeMask = 0170000;
    if (m_mode == kDefaultMode || (m_mode & kFileTypeMask) != 0)
        return m_mode;
    return m_mode | fileType;
}

void ZipData::takeEntryInfo(const ZipData& source)
{
    m_keptEntry = source.m_keptEntry;
    m_modificationTime = source.m_modificationTime;
    m_mode = source.m_mode;
}

bool ZipData::copyTo(ZipData* /*target*/) const
{
    return false;
}

void ZipData::setName(const wchar_t* name, bool strip)
{
    if (name == nullptr)
        return;
    std::size_t n = std::wcslen(name);
    // Stripping the last character of an empty text leaves it empty.
    if (strip && n > 0)
        --n;
    // The new copy is made before the old one goes, so a node's own name
    // (or a tail of it) may be given here.
    auto* copy = new wchar_t[n + 1];
    Velk::OS::wcsncpy_s(copy, n + 1, name, n);
    copy[n] = L'\0';
    replaceName(copy);
}

void ZipData::terminateNameAt(std::uint64_t index)
{
    if (m_name == nullptr || index > nameLength(m_name))
        return;
    if (m_parent == nullptr) {
        m_name[index] = L'\0';
        return;
    }
    // A listed node is renamed through its folder, which indexes it by name.
    auto* copy = new wchar_t[index + 1];
    std::wmemcpy(copy, m_name, index);
    copy[index] = L'\0';
    replaceName(copy);
}

void ZipData::replaceName(wchar_t* name)
{
    if (m_parent != nullptr) {
        // A node's parent is always a folder.
        static_cast<ZipFolder*>(m_parent)->renameChild(*this, name);
        return;
    }
    delete[] m_name;
    m_name = name;
}

// The path is the concatenation of one segment per node, from the top of the
// tree down to this node: a node's name followed by the delimiter (always for
// an ancestor, with `trailingDelimiter` for this node), nothing for a node
// with an empty name. Ancestors take part only when the buffer starts empty.
//
// Segments are appended top-down and appending stops at the first one that
// does not fit, so the segments that are written are exactly those whose end
// lies below the capacity. A first walk up the parent links gives the total
// length, from which a second walk knows where each segment ends and writes
// those that fit in place. Nothing is allocated and nothing recurses, however
// deep the node lies.
wchar_t* ZipData::getPathInPackage(wchar_t* buffer, std::uint64_t capacity, std::uint64_t& length,
                                   bool trailingDelimiter) const
{
    if (buffer == nullptr || capacity == 0 || capacity <= length)
        return nullptr;
    const bool withAncestors = length == 0;
    const auto segmentLength = [this, trailingDelimiter](const ZipData* node) -> std::uint64_t {
        const std::uint64_t n = nameLength(node->m_name);
        if (n == 0)
            return 0;
        return n + ((node != this || trailingDelimiter) ? 1 : 0);
    };
    const auto next = [withAncestors](const ZipData* node) { return withAncestors ? node->m_parent : nullptr; };

    std::uint64_t total = length;
    for (const ZipData* node = this; node != nullptr; node = next(node))
        total += segmentLength(node);

    std::uint64_t end = total;
    std::uint64_t written = length;
    for (const ZipData* node = this; node != nullptr; node = next(node)) {
        const std::uint64_t segment = segmentLength(node);
        if (segment != 0 && end < capacity) {
            const std::uint64_t begin = end - segment;
            const std::uint64_t n = nameLength(node->m_name);
            std::wmemcpy(buffer + begin, node->m_name, n);
            if (segment > n)
                buffer[begin + n] = getDelimiterChar();
            if (end > written)
                written = end;
        }
        end -= segment;
    }
    if (written > length)
        buffer[written] = L'\0';
    length = written;
    return total < capacity ? buffer : nullptr;
}

bool ZipData::operator<(const ZipData& other) const
{
    // A node without a name compares as the empty name.
    return Velk::OS::wcsicmp(m_name, other.m_name) < 0;
}

} // namespace Velk::Serialization
