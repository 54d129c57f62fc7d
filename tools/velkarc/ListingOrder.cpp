#include "tools/velkarc/ListingOrder.h"

#include "tools/velkarc/EntryFolders.h"
#include "tools/velkarc/PackagePath.h"

#include <Velk/Serialization/CaseFolding.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkarc {

namespace {

constexpr std::uint32_t kRoot = FolderNumbers::kRoot;

// A folder: its path is the first `end` characters of its entry's name, its
// own name the last `length` of them. Its entry is the first whose name
// passes through or names it, which is when the tree would make it.
struct FolderNode
{
    std::uint32_t parent;
    std::uint32_t id;
    std::uint32_t end;
    std::uint32_t length;
    std::uint64_t entry;
};

// A part: its entry's name from `start` on is its own.
struct PartNode
{
    std::uint32_t parent;
    std::uint32_t start;
    std::uint64_t entry;
};

class ListingIndex
{
public:
    explicit ListingIndex(const CatalogView& view)
    {
        const wchar_t delimiter = ZipData::getDelimiterChar();
        FolderNumbers numbers;
        m_nameAt.reserve(static_cast<std::size_t>(view.entries()));
        for (std::uint64_t i = 0; i < view.entries(); ++i) {
            const std::wstring name = view.nameOf(i);
            keepName(name);
            const std::uint32_t folder =
                numbers.folderOf(name, [&](std::uint32_t made, std::uint32_t parent, std::wstring_view path) {
                    const std::size_t at = path.rfind(delimiter);
                    const std::size_t start = at == std::wstring_view::npos ? 0 : at + 1;
                    m_folders.push_back(FolderNode{parent, made, static_cast<std::uint32_t>(path.size()),
                                                   static_cast<std::uint32_t>(path.size() - start), i});
                });
            if (!name.ends_with(delimiter)) {
                const std::size_t at = name.rfind(delimiter);
                m_parts.push_back(PartNode{folder, static_cast<std::uint32_t>(at == std::wstring::npos ? 0 : at + 1), i});
            }
        }
        // Each folder's children side by side: by name ignoring case, then
        // in the order the tree would make them.
        std::sort(m_folders.begin(), m_folders.end(), [this](const FolderNode& a, const FolderNode& b) {
            if (a.parent != b.parent)
                return a.parent < b.parent;
            const int order = Velk::Serialization::CaseFolding::compareIgnoringCase(nameOf(a), nameOf(b));
            return order != 0 ? order < 0 : a.entry < b.entry;
        });
        std::sort(m_parts.begin(), m_parts.end(), [this](const PartNode& a, const PartNode& b) {
            if (a.parent != b.parent)
                return a.parent < b.parent;
            const int order = Velk::Serialization::CaseFolding::compareIgnoringCase(nameOf(a), nameOf(b));
            return order != 0 ? order < 0 : a.entry < b.entry;
        });
        m_firstFolder = firstOfEach(m_folders);
        m_firstPart = firstOfEach(m_parts);
    }

    // Calls `line` with each path in listing order, following the folders
    // down with a stack of its own, as deep as they go.
    void list(const std::function<void(const std::string& path)>& line) const
    {
        struct Frame
        {
            std::uint32_t folder;
            std::size_t nextFolder;
        };
        std::vector<Frame> stack{Frame{kRoot, m_firstFolder[kRoot]}};
        std::string path;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.nextFolder < m_firstFolder[frame.folder + 1]) {
                const FolderNode& child = m_folders[frame.nextFolder++];
                path = displayPath(nameOf(child.entry).substr(0, child.end));
                path += '/';
                line(path);
                stack.push_back(Frame{child.id, m_firstFolder[child.id]});
                continue;
            }
            for (std::size_t i = m_firstPart[frame.folder]; i < m_firstPart[frame.folder + 1]; ++i)
                line(displayPath(nameOf(m_parts[i].entry)));
            stack.pop_back();
        }
    }

private:
    // Keeps the next entry's full name.
    void keepName(std::wstring_view name)
    {
        if (m_nameBuffers.empty() || m_nameBuffers.back().capacity() - m_nameBuffers.back().size() < name.size()) {
            m_nameBuffers.emplace_back();
            m_nameBuffers.back().reserve(std::max(kNameBufferChars, name.size()));
        }
        std::wstring& buffer = m_nameBuffers.back();
        m_nameAt.push_back(NameAt{static_cast<std::uint32_t>(m_nameBuffers.size() - 1),
                                  static_cast<std::uint32_t>(buffer.size()), static_cast<std::uint32_t>(name.size())});
        buffer += name;
    }
    // The full name of the entry at `index`.
    std::wstring_view nameOf(std::uint64_t index) const
    {
        const NameAt& at = m_nameAt[static_cast<std::size_t>(index)];
        return std::wstring_view(m_nameBuffers[at.buffer]).substr(at.start, at.length);
    }
    std::wstring_view nameOf(const FolderNode& folder) const
    {
        return nameOf(folder.entry).substr(folder.end - folder.length, folder.length);
    }
    std::wstring_view nameOf(const PartNode& part) const { return nameOf(part.entry).substr(part.start); }
    // Where the children of each folder, by number, start in `nodes`
    // (sorted by parent), with one more for the end of the last.
    template <typename Node>
    std::vector<std::size_t> firstOfEach(const std::vector<Node>& nodes) const
    {
        std::vector<std::size_t> first(m_folders.size() + 2, 0);
        for (const Node& node : nodes)
            ++first[node.parent + 1];
        for (std::size_t i = 1; i < first.size(); ++i)
            first[i] += first[i - 1];
        return first;
    }

    // Every entry's full name (a listing sorts them all), one after another
    // in buffers of a fixed size that are never moved, a name never split
    // between two: far less than a string each, and no copy as they grow.
    static constexpr std::size_t kNameBufferChars = std::size_t{1} << 16;
    struct NameAt
    {
        std::uint32_t buffer;
        std::uint32_t start;
        std::uint32_t length;
    };
    std::vector<std::wstring> m_nameBuffers;
    std::vector<NameAt> m_nameAt;
    std::vector<FolderNode> m_folders;
    std::vector<PartNode> m_parts;
    std::vector<std::size_t> m_firstFolder;
    std::vector<std::size_t> m_firstPart;
};

} // namespace

void forEachPathInListingOrder(const CatalogView& view, const std::function<void(const std::string& path)>& line)
{
    ListingIndex(view).list(line);
}

} // namespace velkarc
