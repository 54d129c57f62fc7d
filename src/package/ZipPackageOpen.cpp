// Opening: an archive file or a buffer read completely into a new package.
// Every entry becomes a node in memory, the folders are placed in the tree
// (on a codec thread while the entries are extracted, when there are codec
// threads), the archive is closed and the parts are linked into their
// folders.
#include <Velk/Serialization/ZipPackage.h>

#include "engine/core/ZipRaise.h"
#include "engine/core/ZipWorkerPool.h"
#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "src/foundations/ReplaceIndex.h"
#include "src/package/DeclaredSizeLimit.h"
#include "src/package/FolderTreeBuilder.h"
#include "src/package/ProgressReport.h"
#include "src/parts/ZipPartContent.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Velk::Serialization {

namespace {

constexpr std::uint64_t kMemFileGrowBy = 1024;

// Below this many entries the folders are placed on the calling thread
// after the extraction: handing them to a worker costs more than it saves.
constexpr std::uint64_t kEntriesForSideNodes = 256;

// What both open() do: when the source was given, `opener` gives the loaded
// package; a CZipException gives null and eZipOpenFailed.
template <typename Opener>
ZipPackage* openGuarded(bool sourceGiven, ZipPackage::EZipStatus& status, Opener opener)
{
    status = ZipPackage::eZipOk;
    if (sourceGiven) {
        try {
            return opener().release();
        } catch (const CZipException&) {
        }
    }
    status = ZipPackage::eZipOpenFailed;
    return nullptr;
}

} // namespace

bool ZipPackage::IsZipPackage(const wchar_t* filePath)
{
    Velk::OS::FileStatus status;
    if (filePath == nullptr || Velk::OS::wstat(filePath, &status) != 0)
        return false;
    return CZipArchive::IsZipArchive(Velk::OS::defaultEnv(), filePath);
}

ZipPackage* ZipPackage::open(const wchar_t* filePath, EZipStatus& status)
{
    return open(filePath, status, ZipProgressCallback());
}

ZipPackage* ZipPackage::open(unsigned char* buffer, unsigned int size, EZipStatus& status)
{
    return open(buffer, size, status, ZipProgressCallback());
}

ZipPackage* ZipPackage::open(const wchar_t* filePath, EZipStatus& status, const ZipProgressCallback& progress)
{
    return open(Velk::OS::defaultEnv(), filePath, status, progress);
}

ZipPackage* ZipPackage::open(unsigned char* buffer, unsigned int size, EZipStatus& status,
                             const ZipProgressCallback& progress)
{
    return open(Velk::OS::defaultEnv(), buffer, size, status, progress);
}

ZipPackage* ZipPackage::open(Velk::OS::Env& env, const wchar_t* filePath, EZipStatus& status,
                             const ZipProgressCallback& progress)
{
    return openGuarded(filePath != nullptr, status, [&env, filePath, &progress] {
        CZipArchive archive(env);
        bool readOnly = false;
        try {
            archive.Open(filePath, CZipArchive::zipOpen, 0);
        } catch (const CZipException&) {
            // Once more read only: a file that may only be read still opens.
            archive.Close(0, false);
            archive.Open(filePath, CZipArchive::zipOpenReadOnly, 0);
            readOnly = true;
        }
        return loadedPackage(archive, filePath, readOnly, progress);
    });
}

ZipPackage* ZipPackage::open(Velk::OS::Env& env, unsigned char* buffer, unsigned int size, EZipStatus& status,
                             const ZipProgressCallback& progress)
{
    return openGuarded(buffer != nullptr && size != 0, status, [&env, buffer, size, &progress] {
        // The host's bytes are read in place and only while this call runs:
        // every part gets a memory file of its own.
        CZipMemFile memFile(env, kMemFileGrowBy);
        memFile.Attach(buffer, size, 0);
        CZipArchive archive(env);
        archive.Open(memFile, CZipArchive::zipOpen, false);
        return loadedPackage(archive, L"", true, progress);
    });
}

std::unique_ptr<ZipPackage> ZipPackage::loadedPackage(CZipArchive& archive, const wchar_t* filePath, bool readOnly,
                                                      const ZipProgressCallback& progress)
{
    std::unique_ptr<ZipPackage> package(new ZipPackage(filePath));
    package->m_readOnly = readOnly;
    package->load(&archive, progress);
    return package;
}

void ZipPackage::load(CZipArchive* archive, const ZipProgressCallback& progress)
{
    archive->SetSystemCompatibility(CZipArchive::zipUnix);
    if (std::optional<std::string> tooLarge = declaredSizeFault(*archive))
        ZipEngine::raise(CZipException::eTooLarge, std::move(*tooLarge));
    const std::uint64_t count = archive->GetCount();
    // The nodes, one for each entry, and the tree they are linked into. With
    // codec threads a worker places the folders while the entries are extracted.
    // Nodes that the tree leaves out are destroyed only once the extraction
    // is over, when nothing writes to their files any more; on a failure
    // every node that the tree does not hold is destroyed with the lists.
    struct LoadedNodes
    {
        std::vector<ZipFolder*> folders;
        std::vector<ZipPart*> parts;

        LoadedNodes() = default;
        LoadedNodes(const LoadedNodes&) = delete;
        LoadedNodes& operator=(const LoadedNodes&) = delete;
        ~LoadedNodes() { FolderTreeBuilder::destroyUnlinked(folders, parts); }
    } nodes;
    // Each part's own file, still empty and from the open's environment, is
    // filled in place by one extraction of all of them, which also gives the
    // part's kept entry: what the entry was, so that a save can write it
    // again as it was while the part is unchanged. The extraction sizes each
    // file itself once the engine has found the declared size plausible;
    // sizing it here first would let a header that lies about its size
    // allocate without limit. It asks for each part's entry by the part's
    // place in the part list, so that no list of every part's extraction is
    // held: the entry's index is the part's place plus the directory
    // entries before it, which are listed here.
    std::vector<std::uint64_t> folderIndexes;
    std::uint64_t bytesTotal = 0;
    const auto makeNodes = [&] {
        // Each entry's header is decoded in turn into this one, which the
        // archive does not keep.
        CZipFileHeader entryHeader;
        const CZipFileHeader* header = &entryHeader;
        // Sized for every entry, and to the parts once they are known: the
        // list lives until the tree is linked, past the point where the open
        // takes the most memory.
        nodes.parts.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            archive->ReadFileInfo(i, entryHeader);
            const CZipString name = header->GetFileName(true);
            // The replace index is 16 bits wide: the entries from 65,535 on
            // get the value that stands for no entry, and saving then simply
            // writes them as new entries.
            const auto replaceIndex = static_cast<std::uint16_t>(i < kNoReplaceIndex ? i : kNoReplaceIndex);
            if (header->IsDirectory()) {
                std::unique_ptr<ZipFolder> folder(new ZipFolder(nullptr, name));
                folder->setReplaceIndex(replaceIndex);
                folder->keepEntry(archive->KeepEntry(i));
                nodes.folders.push_back(folder.get());
                folder.release();
                folderIndexes.push_back(i);
            } else {
                std::unique_ptr<ZipPart> part(ZipPart::create(nullptr, name, replaceIndex));
                nodes.parts.push_back(part.get());
                ZipPart* loaded = part.release();
                loaded->emptyContentFrom(archive->env(), kMemFileGrowBy);
                bytesTotal += header->GetUncompressedSize();
            }
        }
        nodes.parts.shrink_to_fit();
    };
    // The extraction of the part at `place` in the part list: its entry's
    // index is `place` plus the directory entries before it, those j whose
    // folderIndexes[j] - j is at most `place`.
    const auto extraction = [&nodes, &folderIndexes](std::size_t place) {
        std::size_t low = 0;
        std::size_t high = folderIndexes.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (folderIndexes[middle] - middle <= place)
                low = middle + 1;
            else
                high = middle;
        }
        ZipPart* part = nodes.parts[place];
        return CZipExtraction{place + low, part->impl(), &part->m_keptEntry};
    };
    // The tree is linked in two steps: the folders are placed (on a worker
    // while the entries are extracted, with codec threads), and the parts are
    // linked into them once the archive is closed. The linking sizes each
    // folder's part list and name index for its parts at once: after the
    // close, that memory takes the place of the archive's directory instead
    // of adding to it, so that the most memory the open takes stays what the
    // nodes, their contents and the archive's directory take.
    FolderTreeBuilder builder(nodes.folders, nodes.parts, *m_root);

    // The nodes are made on the caller in any case: on a worker their many
    // small allocations would grow that thread's heap a page at a time, each
    // step a call that holds the address space's lock, which the extracting
    // threads' page faults wait for.
    makeNodes();
    ProgressReport report(progress, nodes.parts.size(), bytesTotal);
    const bool placeBeside = ZipEngine::ZipWorkerPool::configuredThreads() > 1 && count >= kEntriesForSideNodes;
    {
        std::optional<ZipEngine::ZipWorkerPool::SideWork> tree;
        if (placeBeside)
            tree.emplace(ZipEngine::ZipWorkerPool::shared(), [&builder] { builder.placeFolders(); });
        archive->ExtractFilesKeeping(CZipExtractionList(nodes.parts.size(), extraction), report.sink());
        if (tree)
            tree->finish();
    }
    std::vector<std::uint64_t>().swap(folderIndexes);
    // Each part's file is filled and at position 0.
    for (ZipPart* part : nodes.parts)
        part->keepLoadedEntry();
    m_comment = archive->GetGlobalComment();
    archive->Close(0, false);
    if (!placeBeside)
        builder.placeFolders();
    builder.linkPartsAndFinish();
    m_leftOut = builder.leftOutEntries();
}

} // namespace Velk::Serialization
