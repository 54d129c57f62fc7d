/*
 * Turns two flat lists of nodes, each named by its full path, into a tree of short-named nodes
 * under a root, matching folder names without regard to case. Parts go first, because they find
 * their folder by its full name, which the folder walk then cuts short. The walk runs from the
 * greatest name to the least, so a folder is linked before its parent loses its full name. Refused
 * nodes are noted on the way, described once the tree is linked, and destroyed last.
 */
#include "tests/package/ReferenceTreeBuilder.h"

#include "platform/os/VelkOS.h"
#include "tests/fixtures/access/ZipDataTestAccess.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace velk_test {

using Velk::Serialization::ZipData;
using Velk::Serialization::ZipDataTestAccess;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipLeftOutEntry;
using Velk::Serialization::ZipPart;

namespace {

// Comparator for std::upper_bound, which passes the searched name first. The search stops at the
// first greater folder, so the last equal one, if there is one, stands just before that position.
bool sortsAfter(const std::wstring& name, const ZipFolder* folder)
{
    return Velk::OS::wcsicmp(name.c_str(), folder->getName()) < 0;
}

bool sameName(const ZipFolder* folder, const std::wstring& name)
{
    return Velk::OS::wcsicmp(folder->getName(), name.c_str()) == 0;
}

// Stability matters for equal names: the last of them receives the content and is the one kept.
void sortByFullName(std::vector<ZipFolder*>& folders)
{
    std::stable_sort(folders.begin(), folders.end(), [](const ZipFolder* a, const ZipFolder* b) {
        return Velk::OS::wcsicmp(a->getName(), b->getName()) < 0;
    });
}

// A left-out node's full name and the node kept in its place.
struct LeftOutNode
{
    std::wstring name;
    // A pointer and not a name, as the full name can be read off the parents only once the walk
    // has linked them.
    const ZipData* kept;
    ZipLeftOutEntry::EReason reason;
};

// The full name of a linked node: every name from below the root, each
// followed by the delimiter but the node's own unless it is a folder.
std::wstring fullNameOf(const ZipData& node, bool folder)
{
    // For E inside d this grows from "\" to "E\" to "d\E\". The loop stops at the root, which has
    // no parent, so the root's name stays out.
    std::wstring name = folder ? std::wstring(1, ZipData::getDelimiterChar()) : std::wstring();
    name.insert(0, node.getName());
    for (const ZipData* above = node.getParent(); above->getParent() != nullptr; above = above->getParent())
        name.insert(0, std::wstring(above->getName()) + ZipData::getDelimiterChar());
    return name;
}

} // namespace

void referenceBuildFolderTree(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder& root,
                              std::vector<ZipLeftOutEntry>& leftOut)
{
    std::vector<ZipPart*> partsLeftOut;
    std::vector<ZipFolder*> foldersLeftOut;
    std::vector<LeftOutNode> leftOutNodes;

    // Step 0.
    sortByFullName(folders);

    // Phase 1: the parts.
    for (ZipPart* part : parts) {
        const std::wstring listedName = part->getName();
        const wchar_t* fullName = part->getName();
        const wchar_t* delimiter = std::wcsrchr(fullName, ZipData::getDelimiterChar());
        ZipFolder* folder = &root;
        if (delimiter != nullptr) {
            const std::wstring prefix(fullName, delimiter + 1);
            // The last of the folders of that name: the one the walk keeps.
            const auto after = std::upper_bound(folders.begin(), folders.end(), prefix, sortsAfter);
            if (after != folders.begin() && sameName(*(after - 1), prefix)) {
                folder = *(after - 1);
            } else {
                // The spelling comes from the first part that needs the folder; later parts find
                // it whatever their case.
                folder = ZipFolderTestAccess::makeUnlinked(nullptr, prefix.c_str()).release();
                folders.push_back(folder);
                sortByFullName(folders);
            }
            part->setName(delimiter + 1, false);
        }
        ZipDataTestAccess::setParent(*part, folder);
        if (!ZipFolderTestAccess::addPart(*folder, *part)) {
            partsLeftOut.push_back(part);
            leftOutNodes.push_back({listedName, folder->getPart(part->getName()), ZipLeftOutEntry::eSameNameAsKeptPart});
        }
    }

    // Phase 2: the folders, from the last to the first.
    for (std::size_t i = folders.size(); i-- > 0;) {
        ZipFolder* folder = folders[i];
        const std::wstring fullName = folder->getName();
        // The search skips the trailing delimiter: "a\b\" gives 1, so the prefix is "a\" and the
        // name "b\", while "a\" gives npos. The size test keeps the subtraction from wrapping for
        // "\", whose own delimiter would then pass for a parent's.
        const std::size_t delimiter =
            fullName.size() < 2 ? std::wstring::npos : fullName.rfind(ZipData::getDelimiterChar(), fullName.size() - 2);
        if (delimiter == std::wstring::npos) {
            if (!fullName.empty())
                ZipDataTestAccess::terminateNameAt(*folder, fullName.size() - 1);
            // The walk meets the last of equal folders first, so that one is already linked and
            // the earlier one gives way.
            if (const ZipFolder* kept = ZipFolderTestAccess::findFolder(root, folder->getName())) {
                foldersLeftOut.push_back(folder);
                leftOutNodes.push_back({fullName, kept, ZipLeftOutEntry::eSameNameAsKeptFolder});
            } else {
                ZipFolderTestAccess::appendFolder(root, *folder);
                ZipDataTestAccess::setParent(*folder, &root);
            }
            continue;
        }
        const std::wstring prefix = fullName.substr(0, delimiter + 1);
        const auto before = folders.begin() + static_cast<std::ptrdiff_t>(i);
        // Folders after i already have short names, so the order holds only before them. A
        // parent's full name is a prefix of its child's and sorts in that range.
        const auto after = std::upper_bound(folders.begin(), before, prefix, sortsAfter);
        ZipFolder* parent = nullptr;
        if (after != folders.begin() && sameName(*(after - 1), prefix)) {
            parent = *(after - 1);
        } else {
            parent = ZipFolderTestAccess::makeUnlinked(nullptr, prefix.c_str()).release();
            folders.insert(after, parent);
            ++i; // the folder moved up by one; go on with the one before it
        }
        folder->setName(fullName.c_str() + delimiter + 1, true);
        if (!parent->addFolder(folder)) {
            foldersLeftOut.push_back(folder);
            leftOutNodes.push_back({fullName, ZipFolderTestAccess::findFolder(*parent, folder->getName()),
                                    ZipLeftOutEntry::eSameNameAsKeptFolder});
        }
    }

    for (const LeftOutNode& node : leftOutNodes) {
        leftOut.push_back({node.name, fullNameOf(*node.kept, node.reason == ZipLeftOutEntry::eSameNameAsKeptFolder),
                           node.reason});
    }

    for (ZipPart* part : partsLeftOut) {
        // The parent was set before addPart() refused the part; clearing it leaves an unlinked
        // node to destroy.
        ZipDataTestAccess::setParent(*part, nullptr);
        delete part;
    }
    // These have no children, since parts and subfolders went to the last of equal folders.
    for (ZipFolder* folder : foldersLeftOut)
        delete folder;
}

} // namespace velk_test
