// Opening: an archive file or a buffer read completely into a new package.
// Every entry becomes a node in memory, the archive is closed, and the nodes
// are linked into the tree.
#include <Velk/Serialization/ZipPackage.h>

#include "VelkOS.h"
#include "ZipArchive.h"
#include "ZipMemFile.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace Velk::Serialization {

namespace {

constexpr std::uint16_t kNoReplaceIndex = 0xFFFF;
constexpr std::uint64_t kMemFileGrowBy = 1024;
constexpr std::uint32_t kExtractBufferSize = 0x10000;

// The loaded nodes until the tree takes them: destroyed when loading fails.
struct LoadedNodes
{
    std::vector<ZipFolder*> folders;
    std::vector<ZipPart*> parts;

    LoadedNodes() = default;
    LoadedNodes(const LoadedNodes&) = delete;
    LoadedNodes& operator=(const LoadedNodes&) = delete;
    ~LoadedNodes()
    {
        for (ZipFolder* folder : folders)
            delete folder;
        for (ZipPart* part : parts)
            delete part;
    }
};

} // namespace

bool ZipPackage::IsZipPackage(const wchar_t* filePath)
{
    struct stat status;
    if (filePath == nullptr || Velk::OS::wstat(filePath, &status) != 0)
        return false;
    return CZipArchive::IsZipArchive(filePath);
}

ZipPackage* ZipPackage::open(const wchar_t* filePath, EZipStatus& status)
{
    status = eZipOk;
    if (filePath == nullptr) {
        status = eZipOpenFailed;
        return nullptr;
    }
    try {
        CZipArchive archive;
        bool readOnly = false;
        try {
            archive.Open(filePath, CZipArchive::zipOpen, 0);
        } catch (const CZipException&) {
            // Once more read only: a file that may only be read still opens.
            archive.Close(0, false);
            archive.Open(filePath, CZipArchive::zipOpenReadOnly, 0);
            readOnly = true;
        }
        std::unique_ptr<ZipPackage> package(new ZipPackage(filePath));
        package->m_readOnly = readOnly;
        package->load(&archive);
        return package.release();
    } catch (const CZipException&) {
        status = eZipOpenFailed;
        return nullptr;
    }
}

ZipPackage* ZipPackage::open(unsigned char* buffer, unsigned int size, EZipStatus& status)
{
    status = eZipOk;
    if (buffer == nullptr || size == 0) {
        status = eZipOpenFailed;
        return nullptr;
    }
    try {
        // The host's bytes are read in place and only while this call runs:
        // every part gets a memory file of its own.
        CZipMemFile memFile(kMemFileGrowBy);
        memFile.Attach(buffer, size, 0);
        CZipArchive archive;
        archive.Open(memFile, CZipArchive::zipOpen, false);
        std::unique_ptr<ZipPackage> package(new ZipPackage(L""));
        package->m_readOnly = true;
        package->load(&archive);
        return package.release();
    } catch (const CZipException&) {
        status = eZipOpenFailed;
        return nullptr;
    }
}

void ZipPackage::load(CZipArchive* archive)
{
    archive->SetSystemCompatibility(CZipArchive::zipUnix);
    LoadedNodes nodes;
    const std::uint64_t count = archive->GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const CZipFileHeader* header = archive->GetFileInfo(i);
        const CZipString name = header->GetFileName(true);
        // The replace index is 16 bits wide: the entries from 65,535 on get
        // the value that stands for no entry, and saving then simply writes
        // them as new entries.
        const auto replaceIndex = static_cast<std::uint16_t>(i < kNoReplaceIndex ? i : kNoReplaceIndex);
        if (header->IsDirectory()) {
            std::unique_ptr<ZipFolder> folder(new ZipFolder(nullptr, name));
            folder->setReplaceIndex(replaceIndex);
            nodes.folders.push_back(folder.get());
            folder.release();
        } else {
            std::unique_ptr<ZipPart> part(ZipPart::create(nullptr, name, replaceIndex));
            auto memFile = std::make_unique<CZipMemFile>(kMemFileGrowBy);
            memFile->SetLength(header->GetUncompressedSize());
            archive->ExtractFile(i, *memFile, true, kExtractBufferSize);
            part->impl(memFile.release());
            nodes.parts.push_back(part.get());
            part.release();
        }
    }
    archive->Close(0, false);
    // The tree takes every node, or destroys it, and empties both lists.
    buildFolderTree(nodes.folders, nodes.parts, m_root);
}

} // namespace Velk::Serialization
