#include "CatalogView.h"

#include "LeftOut.h"
#include "PackagePath.h"
#include "StandardInput.h"
#include "ToolError.h"
#include "Utf8Text.h"

#include <Velk/Serialization/Utf8.h>

#include <algorithm>

namespace velkarc {

namespace {

// The names of a full entry name, split at the package delimiter; a
// directory entry's trailing delimiter ends its last name.
std::vector<std::wstring> namesIn(const std::wstring& fullName, bool directory)
{
    std::vector<std::wstring> names;
    std::wstring::size_type from = 0;
    const std::wstring::size_type end =
        directory && fullName.ends_with(ZipData::getDelimiterChar()) ? fullName.size() - 1 : fullName.size();
    while (from <= end) {
        std::wstring::size_type at = fullName.find(ZipData::getDelimiterChar(), from);
        if (at == std::wstring::npos || at > end)
            at = end;
        names.push_back(fullName.substr(from, at - from));
        from = at + 1;
    }
    return names;
}

std::wstring fullNameOf(const ZipData& node)
{
    std::wstring joined;
    for (const std::wstring& name : namesOf(node)) {
        if (!joined.empty())
            joined += ZipData::getDelimiterChar();
        joined += name;
    }
    return joined;
}

// Longer than a symbolic link's target may be (PATH_MAX on Linux).
constexpr std::size_t kMaxLinkTarget = 4096;

} // namespace

CatalogView::CatalogView(std::string path, std::unique_ptr<std::vector<unsigned char>> bytes, ZipCatalog* catalog)
    : m_path(std::move(path))
    , m_bytes(std::move(bytes))
    , m_catalog(catalog)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    m_tree.reset(ZipPackage::create(status));
    if (!m_tree)
        throw OperationError(name() + ": could not make a tree for the listing");
    arrange();
}

CatalogView CatalogView::open(const std::string& path)
{
    std::string fault;
    if (path == "-")
        return ofStandardInput(std::make_unique<std::vector<unsigned char>>(readStandardInput()));
    const std::wstring widePath = wideArgument(path, "file name '" + path + "'");
    ZipCatalog* catalog = ZipCatalog::open(widePath.c_str(), fault);
    if (!catalog) {
        requireFileToRead(path);
        throw OperationError(path + ": " + printable(fault));
    }
    return CatalogView(path, nullptr, catalog);
}

CatalogView CatalogView::ofStandardInput(std::unique_ptr<std::vector<unsigned char>> bytes)
{
    std::string fault;
    ZipCatalog* catalog = ZipCatalog::open(bytes->data(), bytes->size(), fault);
    if (!catalog)
        throw OperationError("standard input: " + printable(fault));
    return CatalogView("-", std::move(bytes), catalog);
}

std::string CatalogView::name() const
{
    return m_path == "-" ? "standard input" : m_path;
}

ZipFolder* CatalogView::folderAlong(const std::vector<std::wstring>& names)
{
    ZipFolder* folder = &root();
    for (const std::wstring& name : names) {
        ZipFolder* child = folder->getFolder(name.c_str());
        if (!child)
            child = folder->createFolder(name.c_str());
        if (!child)
            return nullptr;
        folder = child;
    }
    return folder;
}

void CatalogView::arrange()
{
    // Of several directory entries of one folder, as in the package, the
    // last stays and spells the folder's name; the earlier ones, left out,
    // are described once the tree is whole, under its final spelling.
    std::vector<std::pair<std::uint64_t, const ZipFolder*>> folderTwins;
    std::vector<std::uint64_t> unplaced;
    for (std::uint64_t i = 0; i < m_catalog->entries(); ++i) {
        const ZipCatalogEntry& entry = *m_catalog->entry(i);
        std::vector<std::wstring> names = namesIn(entry.name, entry.isDirectory);
        if (entry.isDirectory) {
            ZipFolder* folder = folderAlong(names);
            if (!folder || folder == &root()) {
                unplaced.push_back(i);
                continue;
            }
            const auto [at, added] = m_entryOf.emplace(folder, i);
            if (!added) {
                folderTwins.emplace_back(at->second, folder);
                at->second = i;
            }
            folder->setName(names.back().c_str(), false);
            continue;
        }
        const std::wstring last = names.back();
        names.pop_back();
        ZipFolder* folder = folderAlong(names);
        if (folder) {
            if (const ZipPart* kept = folder->getPart(last.c_str())) {
                m_leftOut.push_back(describeLeftOut(entry.name, fullNameOf(*kept), false));
                continue;
            }
        }
        ZipPart* part = folder ? folder->createPart(last.c_str()) : nullptr;
        if (!part) {
            unplaced.push_back(i);
            continue;
        }
        m_entryOf.emplace(part, i);
    }
    for (const auto& [index, folder] : folderTwins)
        m_leftOut.push_back(
            describeLeftOut(m_catalog->entry(index)->name, fullNameOf(*folder) + ZipData::getDelimiterChar(), true));
    for (const std::uint64_t index : unplaced)
        m_leftOut.push_back(entryName(index) + " (its name has no place in a package tree)");
}

const ZipCatalogEntry* CatalogView::entryOf(const ZipData& node) const
{
    const auto found = m_entryOf.find(&node);
    return found == m_entryOf.end() ? nullptr : m_catalog->entry(found->second);
}

TreeTotals CatalogView::totalsOf(ZipFolder& top) const
{
    return velkarc::totalsOf(top, [this](ZipPart& part) { return sizeOf(part); });
}

void CatalogView::reportDirectoryFaults() const
{
    for (std::uint64_t i = 0; i < m_catalog->entries(); ++i) {
        const std::string& fault = m_catalog->entry(i)->fault;
        if (!fault.empty())
            reportFailure(name() + ": " + entryName(i) + ": " + printable(fault));
    }
}

void CatalogView::reportLeftOut(bool asFailures) const
{
    for (const std::string& description : m_leftOut) {
        const std::string message = name() + ": left out " + description;
        if (asFailures)
            reportFailure(message);
        else
            reportProblem(message);
    }
}

std::string CatalogView::entryName(std::uint64_t index) const
{
    std::wstring shown = m_catalog->entry(index)->name;
    std::replace(shown.begin(), shown.end(), ZipData::getDelimiterChar(), L'/');
    return "entry '" + printable(shown) + "'";
}

bool CatalogView::read(std::uint64_t index, const ZipCatalog::Sink& sink, std::string& fault) const
{
    if (m_catalog->read(index, sink, fault))
        return true;
    fault = entryName(index) + ": " + printable(fault);
    return false;
}

bool CatalogView::read(const ZipPart& part, const ZipCatalog::Sink& sink, std::string& fault) const
{
    return read(indexOf(part), sink, fault);
}

std::string CatalogView::linkTarget(const ZipPart& part) const
{
    std::string target;
    std::string fault;
    const bool read = m_catalog->read(indexOf(part),
                                      [&](const unsigned char* data, std::size_t size) {
                                          target.append(reinterpret_cast<const char*>(data), size);
                                          return target.size() <= kMaxLinkTarget;
                                      },
                                      fault);
    return read ? target : std::string();
}

} // namespace velkarc
