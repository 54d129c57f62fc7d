// A package: a ZIP archive held in memory as a tree of folders and parts.
//
// This is the one header a host includes; it brings in the folder, part and
// node classes, the UTF-8 conversions, the case folding of names and the archive engine's exception.
#pragma once

#include <Velk/Serialization/CaseFolding.h>
#include <Velk/Serialization/Utf8.h>
#include <Velk/Serialization/VelkArchiveExport.h>
#include <Velk/Serialization/ZipData.h>
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipLeftOutEntry.h>
#include <Velk/Serialization/ZipPart.h>
#include <Velk/Serialization/ZipProgress.h>
#include <Velk/Serialization/ZipSaveFault.h>
#include <ZipEngine/ZipException.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CZipArchive;

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

/// A ZIP archive held in memory as a tree of folders and parts. A package
/// is made by create() or open() and ended by destroy(); it owns its root
/// folder and with it the whole tree. Failures are results: a null package
/// or false, with an EZipStatus naming the operation that failed.
class VELK_ARCHIVE_API ZipPackage
{
public:
    /// The outcome of a factory or a save, set in the caller's `status`.
    enum EZipStatus
    {
        eZipOk = 0,           ///< the operation succeeded
        eZipCreateFailed = 1, ///< create() made no package
        eZipOpenFailed = 2,   ///< open() made no package: no archive, a broken one, or cancelled
        eZipSaveFailed = 3,   ///< save() wrote nothing
        eZipSaveAsFailed = 4  ///< saveAs() or saveToMemory() wrote nothing
    };

    /// An empty package without a file path (save() then fails; saveAs()
    /// and saveToMemory() work), or null with eZipCreateFailed.
    static ZipPackage* create(EZipStatus& status);
    /// An empty package whose save() writes to `filePath`; nothing is
    /// written before the first save. Null with eZipCreateFailed when
    /// `filePath` is null.
    static ZipPackage* create(const wchar_t* filePath, EZipStatus& status);

    /// A package loaded from the archive at `filePath`: every entry is read
    /// and checked (sizes, CRC-32) now and the file is closed again; save()
    /// writes back to it. Null with eZipOpenFailed when the file is not a
    /// readable archive or an entry does not read (findFault() says why).
    /// A file that may only be read opens read-only (isReadOnly()).
    static ZipPackage* open(const wchar_t* filePath, EZipStatus& status);
    /// A package loaded from the `size` bytes at `buffer`, which the package
    /// does not keep; it has no file path. Null with eZipOpenFailed as for a
    /// file.
    static ZipPackage* open(unsigned char* buffer, unsigned int size, EZipStatus& status);
    /// Our addition: open() reporting to `progress` (see ZipProgress.h), which
    /// can cancel it; a cancelled open gives null and eZipOpenFailed.
    static ZipPackage* open(const wchar_t* filePath, EZipStatus& status, const ZipProgressCallback& progress);
    /// Our addition: open() from a buffer reporting to `progress`, as the
    /// open() of a file does.
    static ZipPackage* open(unsigned char* buffer, unsigned int size, EZipStatus& status,
                            const ZipProgressCallback& progress);

    /// True when `filePath` names a readable ZIP archive.
    static bool IsZipPackage(const wchar_t* filePath);

    /// Our addition: the longest entry name a save writes, in wchar_t units
    /// and without the terminating zero. A save of a tree holding a longer
    /// package path writes nothing and fails.
    static constexpr std::uint64_t kMaxEntryNameLength = 259;

    /// Our addition: the most that open() allocates for the declared
    /// (uncompressed) sizes of an archive's file entries, in bytes. Before it
    /// allocates for any entry, open() adds up their declared sizes; an
    /// archive whose total passes the limit does not open (null and
    /// eZipOpenFailed), and findFault() names the entry that passes it, its
    /// declared size and the limit. The default, also restored by setting 0,
    /// is the machine's physical memory. The setting holds for the whole
    /// process and every later open(); set it while no open() runs. Memory
    /// that cannot be had for an entry's declared size fails the open in the
    /// same way rather than raising std::bad_alloc.
    static void setDeclaredSizeLimit(std::uint64_t bytes);
    /// Our addition: the limit that setDeclaredSizeLimit() sets.
    static std::uint64_t declaredSizeLimit();

    /// Our addition: why the archive at `filePath` does not open. True when
    /// it has a fault; `fault` then names it in UTF-8: the archive's own
    /// cause ("not a ZIP archive") or the first entry that does not read and
    /// its cause ("entry 'docs/a.txt': CRC-32 mismatch"), with '/' between
    /// the entry's folder names; the declared sizes are held against the
    /// limit first, as open() holds them. False, with `fault` empty, when
    /// every entry reads. The entries are read one at a time, each dropped
    /// before the next, so memory stays bounded by the largest entry.
    static bool findFault(const wchar_t* filePath, std::string& fault);

    /// Destroys the package with its whole tree; every pointer into the
    /// tree is invalid afterwards.
    void destroy();
    /// As destroy(); accepts null.
    static void destroy(ZipPackage* package);

    /// Destroys the tree; hosts call destroy().
    ~ZipPackage();

    /// True when the package was opened from a file that may only be read,
    /// over which a save() therefore fails.
    bool isReadOnly() const { return m_readOnly; }
    /// The root folder, whose name is empty; owned by the package.
    ZipFolder* getRoot() const { return m_root; }
    /// The path that save() writes to, or null for a package without one.
    const wchar_t* getFilePath() const { return m_filePath; }

    /// Our addition: the entries of the opened archive that the tree does not
    /// hold (see ZipLeftOutEntry), in the order the tree building met them;
    /// none for a package that was created. The list describes the open and
    /// does not change afterwards; a save writes the tree, without them.
    /// leftOutEntry() gives null for an index past the end.
    std::uint32_t leftOutEntries() const { return static_cast<std::uint32_t>(m_leftOut.size()); }
    /// Our addition: the left-out entry at `index` (see leftOutEntries()),
    /// or null for an index past the end.
    const ZipLeftOutEntry* leftOutEntry(std::uint32_t index) const
    {
        return index < m_leftOut.size() ? &m_leftOut[index] : nullptr;
    }

    /// Writes the whole tree as a new archive to the package's own file: a
    /// temporary file beside it is written, flushed and renamed over it, so
    /// a failed save leaves the old archive intact. False with
    /// eZipSaveFailed for a package without a path, a name longer than
    /// kMaxEntryNameLength, or a file that cannot be written (a read-only
    /// one among them); lastSaveFault() then says why.
    bool save(EZipStatus& status);
    /// As save(), to `filePath`; the package's own path stays as it was.
    /// False with eZipSaveAsFailed.
    bool saveAs(const wchar_t* filePath, EZipStatus& status);
    /// Writes the whole tree as a new archive into a buffer that the library
    /// allocates and sets in `buffer`; gives its size. The host gives the
    /// buffer back with releaseBuffer(). 0, with eZipSaveAsFailed, when it
    /// fails, such as for an archive of 4 GiB or more; `status` is left as
    /// it was on success.
    std::uint32_t saveToMemory(unsigned char** buffer, EZipStatus& status);
    /// Frees a buffer that saveToMemory() gave.
    void releaseBuffer(unsigned char* buffer);
    /// Our addition: the saves reporting to `progress` (see ZipProgress.h),
    /// which can cancel them; a cancelled save fails with the status of a
    /// failed save and leaves the file it was to replace as it was.
    bool save(EZipStatus& status, const ZipProgressCallback& progress);
    /// Our addition: saveAs() reporting to `progress`, as save() does.
    bool saveAs(const wchar_t* filePath, EZipStatus& status, const ZipProgressCallback& progress);
    /// Our addition: saveToMemory() reporting to `progress`, as save() does.
    std::uint32_t saveToMemory(unsigned char** buffer, EZipStatus& status, const ZipProgressCallback& progress);

    /// Our addition: why the package's last save(), saveAs() or
    /// saveToMemory() failed (see ZipSaveFault): the step, such as "rename
    /// over the target", the file it failed on and the cause in the
    /// system's own words. Empty (no operation) after a save that succeeded
    /// and before the first save. Every save sets it as it ends; of saves
    /// that run at once on several threads, the one that ends last.
    ZipSaveFault lastSaveFault() const;

    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

private:
    explicit ZipPackage(const wchar_t* filePath);

    void load(CZipArchive* archive, const ZipProgressCallback& progress);
    // A new package with the entries of the open `archive`.
    static std::unique_ptr<ZipPackage> loadedPackage(CZipArchive& archive, const wchar_t* filePath, bool readOnly,
                                                     const ZipProgressCallback& progress);
    // The opens and saves through `env`: the files they read and write, the
    // time of the save and the memory of what they load. The public calls
    // hand in the platform's own environment.
    static ZipPackage* open(Velk::OS::Env& env, const wchar_t* filePath, EZipStatus& status,
                            const ZipProgressCallback& progress);
    static ZipPackage* open(Velk::OS::Env& env, unsigned char* buffer, unsigned int size, EZipStatus& status,
                            const ZipProgressCallback& progress);
    bool save(Velk::OS::Env& env, EZipStatus& status, const ZipProgressCallback& progress);
    bool saveAs(Velk::OS::Env& env, const wchar_t* filePath, EZipStatus& status, const ZipProgressCallback& progress);
    std::uint32_t saveToMemory(Velk::OS::Env& env, unsigned char** buffer, EZipStatus& status,
                               const ZipProgressCallback& progress);
    // The saves write the tree or raise CZipException.
    void savePackage(Velk::OS::Env& env, const wchar_t* filePath, const ZipProgressCallback& progress);
    // save() and saveAs(): `failure` is the status for a save that failed.
    bool saveToFile(Velk::OS::Env& env, const wchar_t* filePath, EZipStatus failure, EZipStatus& status,
                    const ZipProgressCallback& progress);
    void savePackage(CZipArchive* archive, const ZipProgressCallback& progress);
    // Sets what lastSaveFault() gives.
    void noteSaveFault(ZipSaveFault fault);
    // Links the loaded nodes under `root`, destroying those left out, which
    // `leftOut` then describes.
    static bool buildFolderTree(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder* root,
                                std::vector<ZipLeftOutEntry>& leftOut);
    class FolderTreeBuilder;

    ZipFolder* m_root;
    wchar_t* m_filePath;
    bool m_readOnly;
    std::vector<ZipLeftOutEntry> m_leftOut;
    // The comment of the archive the package was loaded from, written back
    // by every save.
    std::string m_comment;
    // Why the last save failed (empty when it succeeded), under its lock:
    // saves that run at once set it each.
    ZipSaveFault m_saveFault;
    mutable std::mutex m_saveFaultLock;

};

} // namespace Velk::Serialization
