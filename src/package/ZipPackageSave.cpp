// Saving: the whole tree written as a new archive, to the package's own
// file, to another file, or into a memory buffer that the host releases.
//
// The archive lists one data-less directory entry per folder, breadth first,
// then one file entry per part, grouped by folder in the same order. Entry
// names are package paths: each ancestor's non-empty name followed by the
// delimiter, then the node's own name, and for a folder one more delimiter.
// A name must fit ZipPackage::kMaxEntryNameLength characters; when one does
// not, nothing is written and the save fails. A failed save leaves its
// cause in lastSaveFault().
#include <Velk/Serialization/ZipPackage.h>

#include "engine/core/ZipArchiveWriter.h"
#include "engine/core/ZipRaise.h"
#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipFileHeader.h"
#include "engine/facade/ZipMemFile.h"
#include "engine/facade/ZipPlatform.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "src/foundations/ReplaceIndex.h"
#include "src/foundations/SaveFaultOf.h"
#include "src/package/ProgressReport.h"
#include "src/parts/ZipPartContent.h"

#include <cwchar>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velk::Serialization {

namespace {

// The UNIX file types that a mode set without one gets.
constexpr std::uint32_t kDirectoryType = 0040000;
constexpr std::uint32_t kRegularFileType = 0100000;

// Room for the longest entry name and its terminator.
constexpr std::size_t kEntryNameCapacity = ZipPackage::kMaxEntryNameLength + 1;

// Writes `prefix`, `name` and, for a folder, the delimiter into `buffer`.
// The caller has checked that it fits.
const wchar_t* composeEntryName(wchar_t (&buffer)[kEntryNameCapacity], const std::wstring& prefix,
                                const wchar_t* name, bool folder)
{
    const std::size_t nameLength = std::wcslen(name);
    std::wmemcpy(buffer, prefix.data(), prefix.size());
    std::wmemcpy(buffer + prefix.size(), name, nameLength);
    std::size_t length = prefix.size() + nameLength;
    if (folder)
        buffer[length++] = ZipData::getDelimiterChar();
    buffer[length] = L'\0';
    return buffer;
}

// True when the archive already holds, at the node's replace index, an entry
// of the node's entry name.
bool writtenAtReplaceIndex(CZipArchive& archive, std::uint16_t replaceIndex, const wchar_t* entryName)
{
    const std::uint64_t index = replaceIndex == kNoReplaceIndex ? ZIP_FILE_INDEX_UNSPECIFIED : replaceIndex;
    const CZipFileHeader* header = archive.GetFileInfo(index);
    if (header == nullptr)
        return false;
    // The header's package name (GetFileName) is its file name, with a
    // delimiter added for a directory whose name lacks one; it is compared
    // in place rather than copied out. Case folding goes code point by code
    // point, so the added delimiter can be matched on its own.
    const ZipEngine::EntryRecord& record = header->record();
    const std::wstring_view fileName = record.fileName;
    std::wstring_view wanted = entryName;
    if (record.isDirectory() && !fileName.ends_with(ZipData::getDelimiterChar())) {
        if (!wanted.ends_with(ZipData::getDelimiterChar()))
            return false;
        wanted.remove_suffix(1);
    }
    return Velk::OS::compareIgnoringCase(fileName, wanted) == 0;
}

// Refuses a name of `length` characters past the longest a save writes.
void requireNameFits(std::size_t length, const std::wstring& prefix, const wchar_t* name)
{
    if (length > ZipPackage::kMaxEntryNameLength)
        ZipEngine::raise(CZipException::eInvalidArgument,
                         "entry name longer than " + std::to_string(ZipPackage::kMaxEntryNameLength) +
                             " characters: " + Velk::OS::toUtf8(prefix + name));
}

} // namespace

void ZipPackage::savePackage(CZipArchive* archive, const ZipProgressCallback& progress)
{
    // Breadth first from the root, reading the child lists without their
    // locks: no other thread changes the tree while it is saved. Every node
    // notes which folder it came from, and every folder the prefix that its
    // children's entry names start with (its package path with a trailing
    // delimiter; the root's is empty). The names are checked here, before
    // anything is written, and the archive's size is bounded as if every
    // part that is unchanged since the open were its only data.
    std::vector<ZipFolder*> folders;
    std::vector<ZipPart*> parts;
    std::vector<std::size_t> folderParents; // index into prefixes
    std::vector<std::size_t> partParents;
    std::vector<std::wstring> prefixes{std::wstring()};
    folders.reserve(16);
    parts.reserve(16);
    std::uint64_t outputBound = ZipEngine::ZipArchiveWriter::endRecordsBound(m_comment.size());

    const ZipFolder* taken = m_root;
    for (std::size_t next = 0;; ++next) {
        const std::size_t prefix = prefixes.size() - 1;
        for (ZipPart* part : taken->m_parts) {
            const std::size_t length = prefixes[prefix].size() + std::wcslen(part->getName());
            requireNameFits(length, prefixes[prefix], part->getName());
            const CZipKeptEntry* kept = part->keptEntry().get();
            outputBound += ZipEngine::ZipArchiveWriter::entryRecordsBound(length, kept) +
                           (part->isUnchanged() ? kept->compressedSize() : 0);
            parts.push_back(part);
            partParents.push_back(prefix);
        }
        for (ZipFolder* folder : taken->m_folders) {
            const std::size_t length = prefixes[prefix].size() + std::wcslen(folder->getName()) + 1;
            requireNameFits(length, prefixes[prefix], folder->getName());
            outputBound += ZipEngine::ZipArchiveWriter::entryRecordsBound(length, folder->keptEntry().get());
            folders.push_back(folder);
            folderParents.push_back(prefix);
        }
        if (next == folders.size())
            break;
        taken = folders[next];
        std::wstring childPrefix = prefixes[folderParents[next]];
        // A folder with an empty name adds nothing to its children's paths.
        if (*taken->getName() != L'\0') {
            childPrefix += taken->getName();
            childPrefix += ZipData::getDelimiterChar();
        }
        prefixes.push_back(std::move(childPrefix));
    }

    std::uint64_t bytesTotal = 0;
    for (const ZipPart* part : parts)
        bytesTotal += part->impl()->GetLength();
    ProgressReport report(progress, parts.size(), bytesTotal);
    archive->SetProgress(report.sink());
    archive->SetSystemCompatibility(CZipArchive::zipUnix);
    // Into memory, the buffer is taken whole at once: an opened, unchanged
    // package is mostly kept bytes, copied in many small writes.
    archive->ReserveOutput(outputBound);
    wchar_t entryName[kEntryNameCapacity];

    for (std::size_t i = 0; i < folders.size(); ++i) {
        const ZipFolder& folder = *folders[i];
        composeEntryName(entryName, prefixes[folderParents[i]], folder.getName(), true);
        if (writtenAtReplaceIndex(*archive, folder.getReplaceIndex(), entryName))
            continue;
        // A folder loaded from a directory entry is written with that
        // entry's time and attributes, unless the host set its own.
        CZipFileHeader header;
        header.record().keptEntry = folder.keptEntry();
        const std::uint32_t mode = folder.savedMode(kDirectoryType);
        if (mode != ZipData::kDefaultMode)
            header.SetSystemAttr(mode);
        else if (!header.record().keptEntry)
            header.SetSystemAttr(ZipPlatform::GetDefaultDirAttributes());
        header.SetFileName(entryName, false);
        if (folder.m_modificationTime != ZipData::kTimeOfSave)
            header.SetModificationTime(folder.m_modificationTime);
        else if (!header.record().keptEntry)
            header.SetModificationTime(archive->env().currentTime());
        archive->OpenNewFile(header, 0, nullptr);
        archive->CloseNewFile(false);
    }

    for (std::size_t i = 0; i < parts.size(); ++i) {
        ZipPart& part = *parts[i];
        composeEntryName(entryName, prefixes[partParents[i]], part.getName(), false);
        // The engine takes the memory file's whole content, whatever the
        // part's position.
        CZipAddNewFileInfo request(*part.impl(), entryName);
        // Nothing changes the tree while it is saved, so the engine may
        // deflate parts later, side by side.
        request.m_sourceKeptUntilClose = true;
        // An unchanged part goes out as it was loaded, without compressing
        // anything; a changed one keeps its attributes and comment.
        request.m_keptEntry = part.keptEntry();
        request.m_keptDataValid = part.isUnchanged();
        request.m_modificationTime = part.m_modificationTime;
        request.m_systemAttributes = part.savedMode(kRegularFileType);
        if (writtenAtReplaceIndex(*archive, part.getReplaceIndex(), entryName))
            request.m_replaceIndex = part.getReplaceIndex();
        archive->AddNewFile(request);
    }

    archive->SetGlobalComment(m_comment);
    archive->Close(0, false);
}

void ZipPackage::savePackage(Velk::OS::Env& env, const wchar_t* filePath, const ZipProgressCallback& progress)
{
    // The engine writes a temporary file beside the target and renames it
    // over the target when the archive is closed; an archive destroyed
    // without being closed (a failed save) leaves the target as it was.
    CZipArchive archive(env);
    archive.Open(filePath, CZipArchive::zipCreate, 0);
    savePackage(&archive, progress);
}

bool ZipPackage::saveToFile(Velk::OS::Env& env, const wchar_t* filePath, EZipStatus failure, EZipStatus& status,
                            const ZipProgressCallback& progress)
{
    ZipSaveFault fault;
    if (filePath == nullptr || *filePath == L'\0') {
        fault = libraryFault(std::string(), "no file path to save to");
    } else {
        try {
            savePackage(env, filePath, progress);
        } catch (const CZipException& error) {
            fault = saveFaultOf(error, Velk::OS::toUtf8(filePath));
        }
    }
    const bool saved = fault.operation.empty();
    status = saved ? eZipOk : failure;
    noteSaveFault(std::move(fault));
    return saved;
}

ZipSaveFault ZipPackage::lastSaveFault() const
{
    const std::lock_guard<std::mutex> held(m_saveFaultLock);
    return m_saveFault;
}

void ZipPackage::noteSaveFault(ZipSaveFault fault)
{
    const std::lock_guard<std::mutex> held(m_saveFaultLock);
    m_saveFault = std::move(fault);
}

bool ZipPackage::save(EZipStatus& status)
{
    return save(status, ZipProgressCallback());
}

bool ZipPackage::saveAs(const wchar_t* filePath, EZipStatus& status)
{
    return saveAs(filePath, status, ZipProgressCallback());
}

std::uint32_t ZipPackage::saveToMemory(unsigned char** buffer, EZipStatus& status)
{
    return saveToMemory(buffer, status, ZipProgressCallback());
}

bool ZipPackage::save(EZipStatus& status, const ZipProgressCallback& progress)
{
    return save(Velk::OS::defaultEnv(), status, progress);
}

bool ZipPackage::saveAs(const wchar_t* filePath, EZipStatus& status, const ZipProgressCallback& progress)
{
    return saveAs(Velk::OS::defaultEnv(), filePath, status, progress);
}

bool ZipPackage::save(Velk::OS::Env& env, EZipStatus& status, const ZipProgressCallback& progress)
{
    return saveToFile(env, m_filePath, eZipSaveFailed, status, progress);
}

bool ZipPackage::saveAs(Velk::OS::Env& env, const wchar_t* filePath, EZipStatus& status,
                        const ZipProgressCallback& progress)
{
    return saveToFile(env, filePath, eZipSaveAsFailed, status, progress);
}

std::uint32_t ZipPackage::saveToMemory(unsigned char** buffer, EZipStatus& status,
                                       const ZipProgressCallback& progress)
{
    return saveToMemory(Velk::OS::defaultEnv(), buffer, status, progress);
}

std::uint32_t ZipPackage::saveToMemory(Velk::OS::Env& env, unsigned char** buffer, EZipStatus& status,
                                       const ZipProgressCallback& progress)
{
    // The status is written only on failure.
    if (buffer == nullptr) {
        noteSaveFault(libraryFault(std::string(), "no buffer given"));
        status = eZipSaveAsFailed;
        return 0;
    }
    *buffer = nullptr;
    CZipMemFile memFile(env, 1024);
    CZipArchive archive(env);
    archive.Open(memFile, CZipArchive::zipCreate, false);
    ZipSaveFault fault;
    try {
        savePackage(&archive, progress);
    } catch (const CZipException& error) {
        fault = saveFaultOf(error, std::string());
    }
    // A size that does not fit the result is a failure, not a short buffer.
    if (fault.operation.empty() && memFile.GetLength() > std::numeric_limits<std::uint32_t>::max())
        fault = libraryFault(std::string(), "the archive is 4 GiB or larger, more than a buffer's size holds");
    const bool saved = fault.operation.empty();
    noteSaveFault(std::move(fault));
    if (!saved) {
        status = eZipSaveAsFailed;
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(memFile.GetLength());
    *buffer = memFile.Detach();
    return length;
}

void ZipPackage::releaseBuffer(unsigned char* buffer)
{
    // The buffer came from an environment's memory, which is the C
    // library's heap in every one (Env::allocate).
    Velk::OS::defaultEnv().release(buffer);
}

} // namespace Velk::Serialization
