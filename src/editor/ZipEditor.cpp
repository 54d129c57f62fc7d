// The editor: the engine's reader over the old archive (keeping each
// entry's recorded extra fields, so that an entry can be copied as it is),
// the host's changes as a list of slots, and at commit the engine's writer
// over a replacement file beside the archive.
#include <Velk/Serialization/ZipEditor.h>

#include "engine/core/ZipArchiveReader.h"
#include "engine/core/ZipArchiveWriter.h"
#include "engine/core/ZipFormat.h"
#include "engine/core/ZipRaise.h"
#include "engine/facade/ZipFile.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "src/catalog/EntryDescription.h"
#include "src/catalog/HostFile.h"
#include "src/foundations/SaveFaultOf.h"
#include "src/package/ProgressReport.h"

#include <Sarn/IReadStreamBase.h>
#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <utility>

namespace Velk::Serialization {

namespace {

constexpr wchar_t kDelimiter = L'\\';
// The type bits of a Unix mode: 0100644 masked with 0170000 leaves 0100000, a regular file.
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kDirectoryType = 0040000;
constexpr std::uint32_t kRegularFileType = 0100000;
// Pieces in which a stream is read.
constexpr unsigned int kStreamPieceBytes = 64u << 10;

// The longest entry name the format holds, in UTF-8 bytes.
constexpr std::size_t kMaxNameBytes = 0xFFFF;

// `name` with `/` taken as the delimiter; empty for a name that is none
// (null, empty, or nothing but delimiters) or that the format cannot hold.
std::wstring archiveName(const wchar_t* name)
{
    if (name == nullptr)
        return {};
    std::wstring normalized(name);
    std::replace(normalized.begin(), normalized.end(), L'/', kDelimiter);
    // The limit counts UTF-8 bytes, not wide characters: 30000 characters of three bytes each make
    // 90000 bytes and are refused.
    if (normalized.find_first_not_of(kDelimiter) == std::wstring::npos ||
        Velk::OS::toUtf8(normalized).size() > kMaxNameBytes)
        return {};
    return normalized;
}

constexpr const char* kNoName = "no entry name given, or one longer than 65535 bytes in UTF-8";

// The mode an entry of `type` is written with: the default for
// kDefaultMode, the type added to a mode without one.
std::uint32_t modeOfType(std::uint32_t mode, std::uint32_t type)
{
    if (mode == ZipEditor::kDefaultMode)
        return type == kDirectoryType ? ZipEngine::Format::kDefaultDirectoryMode : ZipEngine::Format::kDefaultFileMode;
    // A mode that already carries type bits is kept whole, even if they differ from `type`: 0644
    // for a file becomes 0100644, while 0100755 stays as it is.
    return (mode & kFileTypeMask) == 0 ? mode | type : mode;
}

bool failWith(std::string& fault, std::string cause)
{
    fault = std::move(cause);
    return false;
}

} // namespace

// What recorded entries are copied from when the archive is written. It is null for an editor made
// by create(), and commit() drops it just before the old archive is replaced.
struct ZipEditor::Source
{
    // Faulty entries are kept so that an archive holding some can still be opened and the bad ones
    // removed; writeEntries() refuses those that remain.
    Source(Velk::OS::Env& sourceEnv, std::unique_ptr<CZipAbstractFile> archiveFile)
        : env(sourceEnv),
          file(std::move(archiveFile)),
          reader(*file, {.keepsFaultyEntries = true, .keepsRecordedExtra = true})
    {
    }

    // The environment the archive was opened with.
    Velk::OS::Env& env;
    // Declared before the reader, which is built on `*file`: members are constructed in this order
    // and destroyed in reverse, so the reader goes first.
    std::unique_ptr<CZipAbstractFile> file;
    ZipEngine::ZipArchiveReader reader;
};

namespace {

// Where writeTo() sends the archive: every write to the host's sink, in
// order. The writer only ever appends, and reads only from the archive
// it copies from.
class SinkFile final : public CZipAbstractFile
{
public:
    explicit SinkFile(const ZipEditor::Sink& sink) : m_sink(sink) {}

    void Write(const void* buffer, std::uint64_t count) override
    {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        // Pieces the size of a size_t, however large the write.
        while (count > 0) {
            // One call passes at most 1 GiB: a write of 2.5 GiB reaches the sink as 1, 1 and 0.5
            // GiB.
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, std::uint64_t{1} << 30));
            // A false from the sink raises out of the writer, and tryWriting() turns that into the
            // fault "stopped"; pieces delivered before it stay delivered.
            if (!m_sink(bytes, piece))
                ZipEngine::raise(CZipException::eGeneric, "stopped");
            bytes += piece;
            count -= piece;
            m_written += piece;
        }
    }
    std::uint64_t GetPosition() const override { return m_written; }
    std::uint64_t GetLength() const override { return m_written; }
    void Flush() override {}
    std::uint64_t Read(void*, std::uint64_t) override { unsupported(); }
    std::uint64_t Seek(std::int64_t, int) override { unsupported(); }
    void SetLength(std::uint64_t) override { unsupported(); }
    void ReadAt(std::uint64_t, void*, std::uint64_t) const override { unsupported(); }

private:
    [[noreturn]] static void unsupported()
    {
        ZipEngine::raise(CZipException::eInvalidArgument, "the archive goes to a sink, which is written only");
    }

    const ZipEditor::Sink& m_sink;
    std::uint64_t m_written = 0;
};

} // namespace

// One entry: the archive's own (copied at commit), or one the host added.
struct ZipEditor::Slot
{
    enum class Kind
    {
        // A removed slot keeps its place in the list, so that the indexes held by the host and by
        // m_byName go on meaning the same entries.
        removed,
        recorded, // the archive's entry `recorded`, under its own name unless renamed
        memory,
        diskFile,
        folder
    };

    Kind kind = Kind::removed;
    ZipCatalogEntry description;
    // The index in the reader, not in m_slots: a copy of recorded entry 2 placed at slot 7 still
    // has 2 here.
    std::uint64_t recorded = 0;
    bool renamed = false;
    std::vector<unsigned char> bytes; // a memory entry's
    std::wstring diskPath;
};

// With a source, makes one recorded slot for each of the reader's entries, in order, so slot i
// starts as entry i; without one the editor starts empty.
ZipEditor::ZipEditor(std::wstring filePath, std::unique_ptr<Source> source)
    : m_filePath(std::move(filePath)), m_source(std::move(source))
{
    if (!m_source)
        return;
    ZipEngine::ZipArchiveReader& reader = m_source->reader;
    m_slots.reserve(reader.count());
    m_byName.reserve(reader.count());
    EntryDescriber describer(m_source->env);
    for (std::uint64_t i = 0; i < reader.count(); ++i) {
        Slot slot;
        slot.kind = Slot::Kind::recorded;
        slot.description = describer.describe(reader.describedRecord(i), reader.entryFault(i));
        slot.recorded = i;
        m_slots.push_back(std::move(slot));
        // Called once the slot is in the list, because indexName() reads the name from m_slots,
        // and in archive order, because the first of several equal names wins.
        indexName(i);
    }
    m_comment = reader.comment();
}

ZipEditor::~ZipEditor() = default;

ZipEditor* ZipEditor::open(const wchar_t* filePath, std::string& fault)
{
    fault.clear();
    if (filePath == nullptr) {
        fault = "no file path given";
        return nullptr;
    }
    try {
        Velk::OS::Env& env = Velk::OS::defaultEnv();
        return new ZipEditor(
            filePath, std::make_unique<Source>(env, std::make_unique<CZipFile>(env, filePath, CZipFile::modeRead)));
    } catch (const CZipException& error) {
        fault = error.what();
    }
    return nullptr;
}

ZipEditor* ZipEditor::open(const unsigned char* buffer, std::uint64_t size, std::string& fault)
{
    fault.clear();
    if (buffer == nullptr && size != 0) {
        fault = "no buffer given";
        return nullptr;
    }
    try {
        // Foreign bytes are only ever read, never written or freed.
        Velk::OS::Env& env = Velk::OS::defaultEnv();
        // The empty path makes commit() refuse, so this editor writes through commitAs() or
        // writeTo().
        return new ZipEditor(std::wstring(), std::make_unique<Source>(env, std::make_unique<CZipMemFile>(
                                                 env, const_cast<unsigned char*>(buffer), size)));
    } catch (const CZipException& error) {
        fault = error.what();
    }
    return nullptr;
}

ZipEditor* ZipEditor::open(ZipCatalog::ReadAt readAt, std::uint64_t size, std::string& fault)
{
    fault.clear();
    if (!readAt) {
        fault = "no reader given";
        return nullptr;
    }
    try {
        return new ZipEditor(std::wstring(),
            std::make_unique<Source>(Velk::OS::defaultEnv(), std::make_unique<HostFile>(std::move(readAt), size)));
    } catch (const CZipException& error) {
        fault = error.what();
    }
    return nullptr;
}

ZipEditor* ZipEditor::create(const wchar_t* filePath)
{
    // Touches no file: the path is only remembered for commit(), and a null one leaves commitAs()
    // and writeTo() as the ways to write.
    return new ZipEditor(filePath == nullptr ? std::wstring() : std::wstring(filePath), nullptr);
}

void ZipEditor::destroy()
{
    delete this;
}

void ZipEditor::destroy(ZipEditor* editor)
{
    delete editor;
}

std::uint64_t ZipEditor::entries() const
{
    // Counts removed slots too, so it bounds the indexes and is not the number of live entries;
    // entry() gives null for the removed ones.
    return m_slots.size();
}

const ZipCatalogEntry* ZipEditor::entry(std::uint64_t index) const
{
    if (index >= m_slots.size() || m_slots[index].kind == Slot::Kind::removed)
        return nullptr;
    // Points into m_slots, so it holds only until the list changes: adding an entry can move the
    // slots.
    return &m_slots[index].description;
}

std::uint64_t ZipEditor::find(const wchar_t* name) const
{
    const auto found = m_byName.find(archiveName(name));
    return found == m_byName.end() ? kNotFound : found->second;
}

void ZipEditor::indexName(std::uint64_t index)
{
    // The first of entries with one name stays the one found.
    m_byName.emplace(m_slots[index].description.name, index);
}

// Takes the slot out of the name index, if it is the one found there, and lets the next slot of
// the same name take over. The name is read from the slot, so this must run before the slot is
// renamed or cleared.
void ZipEditor::unindexName(std::uint64_t index)
{
    const std::wstring& name = m_slots[index].description.name;
    const auto found = m_byName.find(name);
    if (found == m_byName.end() || found->second != index)
        return;
    m_byName.erase(found);
    // Another entry of the same name, if the archive holds one, is found now.
    for (std::uint64_t other = index + 1; other < m_slots.size(); ++other) {
        // If slots 2 and 5 are both `a.txt`, taking out slot 2 makes find() give 5. Later slots
        // are enough to search, since the index holds the lowest of equal names.
        if (m_slots[other].kind != Slot::Kind::removed && m_slots[other].description.name == name) {
            m_byName.emplace(name, other);
            return;
        }
    }
}

bool ZipEditor::requireEditable(std::string& fault) const
{
    fault.clear();
    // Only a commit() that has let go of its source sets m_committed; commitAs() and writeTo()
    // leave the editor open to more changes.
    return !m_committed || failWith(fault, "the editor has committed its changes already");
}

// The gate for changes to an existing entry: it clears `fault`, then refuses a committed editor,
// an index out of range or a removed slot. The pointer holds until m_slots grows.
ZipEditor::Slot* ZipEditor::liveSlot(std::uint64_t index, std::string& fault)
{
    if (!requireEditable(fault))
        return nullptr;
    if (index >= m_slots.size() || m_slots[index].kind == Slot::Kind::removed) {
        fault = "no entry with this index";
        return nullptr;
    }
    return &m_slots[index];
}

bool ZipEditor::remove(std::uint64_t index, std::string& fault)
{
    Slot* slot = liveSlot(index, fault);
    if (slot == nullptr)
        return false;
    unindexName(index);
    *slot = Slot();
    return true;
}

// Checks a new name for rename() and copy(). An empty result means refused, with the reason in
// `fault`, which works because a valid name is not empty. The entry's own name passes: rename()
// takes it as done, copy() refuses it.
std::wstring ZipEditor::nameForEntry(const Slot& slot, const wchar_t* newName, std::string& fault) const
{
    std::wstring name = archiveName(newName);
    if (name.empty())
        fault = kNoName;
    else if (name.back() == kDelimiter && !slot.description.isDirectory)
        fault = "a file entry's name cannot end with the delimiter";
    else if (name.back() != kDelimiter && slot.description.isDirectory)
        fault = "a directory entry's name must end with the delimiter";
    else if (name != slot.description.name && m_byName.contains(name))
        fault = "an entry of that name exists already";
    else
        return name;
    return {};
}

bool ZipEditor::rename(std::uint64_t index, const wchar_t* newName, std::string& fault)
{
    Slot* slot = liveSlot(index, fault);
    if (slot == nullptr)
        return false;
    std::wstring name = nameForEntry(*slot, newName, fault);
    if (name.empty())
        return false;
    if (name == slot->description.name)
        return true;
    // The old name leaves the index before it is overwritten, and the new one goes in after;
    // nameForEntry() has already made sure that no other entry is found under it.
    unindexName(index);
    slot->description.name = std::move(name);
    slot->renamed = true;
    indexName(index);
    return true;
}

bool ZipEditor::copy(std::uint64_t index, const wchar_t* newName, std::string& fault)
{
    const Slot* slot = liveSlot(index, fault);
    if (slot == nullptr)
        return false;
    std::wstring name = nameForEntry(*slot, newName, fault);
    if (name.empty())
        return false;
    if (name == slot->description.name)
        return failWith(fault, "an entry cannot be copied onto itself");
    // A full copy, made before place() because growing m_slots could leave `slot` dangling. A
    // memory entry's bytes are duplicated; a recorded entry is read again from the same archive
    // entry at commit.
    Slot copied = *slot;
    copied.description.name = std::move(name);
    copied.renamed = true;
    place(std::move(copied));
    return true;
}

// Puts a slot where an entry of the same name is found, or else at the end. Adding `a.txt` twice
// thus leaves one entry, with the second content at the first one's index.
void ZipEditor::place(Slot slot)
{
    const auto found = m_byName.find(slot.description.name);
    if (found != m_byName.end()) {
        m_slots[found->second] = std::move(slot);
        return;
    }
    m_slots.push_back(std::move(slot));
    indexName(m_slots.size() - 1);
}

namespace {

// The description of a new entry of `name`.
ZipCatalogEntry newEntry(std::wstring name, bool directory, std::uint64_t size, std::int64_t time,
                         std::uint32_t mode)
{
    ZipCatalogEntry entry;
    entry.name = std::move(name);
    entry.isDirectory = directory;
    entry.size = size;
    entry.modificationTime = time;
    entry.mode = modeOfType(mode, directory ? kDirectoryType : kRegularFileType);
    return entry;
}

// The name of a new file entry, or empty with `fault`.
std::wstring fileEntryName(const wchar_t* name, std::string& fault)
{
    std::wstring normalized = archiveName(name);
    if (normalized.empty())
        fault = kNoName;
    else if (normalized.back() == kDelimiter)
        fault = "a file entry's name cannot end with the delimiter";
    else
        return normalized;
    return {};
}

} // namespace

bool ZipEditor::addFromMemory(const wchar_t* name, const void* data, std::uint64_t size,
                              std::int64_t modificationTime, std::uint32_t mode, std::string& fault)
{
    if (!requireEditable(fault))
        return false;
    std::wstring entryName = fileEntryName(name, fault);
    if (entryName.empty())
        return false;
    if (data == nullptr && size != 0)
        return failWith(fault, "no data given");
    Slot slot;
    slot.kind = Slot::Kind::memory;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Copies the data, so the caller may free it after this call.
    slot.bytes.assign(bytes, bytes + size);
    slot.description = newEntry(std::move(entryName), false, size, modificationTime, mode);
    place(std::move(slot));
    return true;
}

bool ZipEditor::addFromFile(const wchar_t* name, const wchar_t* filePath, std::int64_t modificationTime,
                            std::uint32_t mode, std::string& fault)
{
    if (!requireEditable(fault))
        return false;
    std::wstring entryName = fileEntryName(name, fault);
    if (entryName.empty())
        return false;
    if (filePath == nullptr)
        return failWith(fault, "no file path given");
    const std::string path = Velk::OS::toUtf8(filePath);
    Velk::OS::FileStatus status;
    // Looked up at once so that a missing path or a folder fails here and not at commit. The
    // content is read at commit, so the file must stay in place until then; the size taken here
    // only feeds the description and the progress total.
    if (const std::error_code error = Velk::OS::defaultEnv().fileStatus(path, status))
        return failWith(fault, path + ": " + error.message());
    if (status.kind != Velk::OS::FileKind::regular)
        return failWith(fault, path + ": not a regular file");
    Slot slot;
    slot.kind = Slot::Kind::diskFile;
    slot.diskPath = filePath;
    slot.description = newEntry(std::move(entryName), false, status.size, modificationTime, mode);
    place(std::move(slot));
    return true;
}

bool ZipEditor::addFromStream(const wchar_t* name, Sarn::IReadStreamBase& stream, std::int64_t modificationTime,
                              std::uint32_t mode, std::string& fault)
{
    if (!requireEditable(fault))
        return false;
    std::wstring entryName = fileEntryName(name, fault);
    if (entryName.empty())
        return false;
    Slot slot;
    slot.kind = Slot::Kind::memory;
    for (;;) {
        const std::size_t at = slot.bytes.size();
        slot.bytes.resize(at + kStreamPieceBytes);
        unsigned int length = kStreamPieceBytes;
        // `length` goes in as the room available and comes back as the bytes delivered. A stream
        // giving 65536 and then 34464 bytes leaves 100000 bytes in the slot, and a delivery of 0
        // ends the loop.
        const std::uint32_t delivered = stream.readByteArray(reinterpret_cast<char*>(slot.bytes.data() + at), length);
        slot.bytes.resize(at + (delivered != 0 ? length : 0));
        if (delivered == 0 || length == 0)
            break;
    }
    slot.bytes.shrink_to_fit();
    slot.description = newEntry(std::move(entryName), false, slot.bytes.size(), modificationTime, mode);
    place(std::move(slot));
    return true;
}

bool ZipEditor::addFolder(const wchar_t* name, std::int64_t modificationTime, std::uint32_t mode, std::string& fault)
{
    if (!requireEditable(fault))
        return false;
    std::wstring entryName = archiveName(name);
    if (entryName.empty())
        return failWith(fault, kNoName);
    // `docs` and `docs/` both become `docs\`, the form a folder entry must have.
    if (entryName.back() != kDelimiter)
        entryName += kDelimiter;
    // An existing folder counts as success and keeps its time and mode, whereas a file added under
    // an existing name replaces that entry.
    if (m_byName.contains(entryName))
        return true;
    Slot slot;
    slot.kind = Slot::Kind::folder;
    slot.description = newEntry(std::move(entryName), true, 0, modificationTime, mode);
    place(std::move(slot));
    return true;
}

bool ZipEditor::setComment(const std::string& comment, std::string& fault)
{
    if (!requireEditable(fault))
        return false;
    if (comment.size() > 0xFFFF)
        return failWith(fault, "archive comment longer than 65535 bytes");
    m_comment = comment;
    return true;
}

// Runs the work of commit(), commitAs() and writeTo(), and turns a raised CZipException into
// false, `fault` and m_commitFault. Checks made inside `write` are therefore reported like failed
// writes. Exceptions of other types pass through to the caller.
template <class Write>
bool ZipEditor::tryWriting(std::string& fault, const std::string& path, Write&& write)
{
    m_commitFault = ZipSaveFault();
    if (!requireEditable(fault)) {
        m_commitFault = libraryFault(path, fault);
        return false;
    }
    try {
        write();
        return true;
    } catch (const CZipException& error) {
        fault = error.what();
        m_commitFault = saveFaultOf(error, path);
    }
    return false;
}

bool ZipEditor::commit(std::string& fault, const ZipProgressCallback& progress)
{
    return commit(Velk::OS::defaultEnv(), fault, progress);
}

bool ZipEditor::commit(Velk::OS::Env& env, std::string& fault, const ZipProgressCallback& progress)
{
    return tryWriting(fault, Velk::OS::toUtf8(m_filePath), [&] {
        if (m_filePath.empty())
            ZipEngine::raise(CZipException::eInvalidArgument, "the editor has no archive file of its own to write");
        writeReplacing(env, m_filePath, true, progress);
    });
}

bool ZipEditor::commitAs(const wchar_t* filePath, std::string& fault, const ZipProgressCallback& progress)
{
    return commitAs(Velk::OS::defaultEnv(), filePath, fault, progress);
}

bool ZipEditor::commitAs(Velk::OS::Env& env, const wchar_t* filePath, std::string& fault,
                         const ZipProgressCallback& progress)
{
    return tryWriting(fault, filePath == nullptr ? std::string() : Velk::OS::toUtf8(filePath), [&] {
        if (filePath == nullptr)
            ZipEngine::raise(CZipException::eInvalidArgument, "no file path given");
        // False keeps the source open, so the editor can be changed and written again.
        writeReplacing(env, filePath, false, progress);
    });
}

bool ZipEditor::writeTo(const Sink& sink, std::string& fault, const ZipProgressCallback& progress)
{
    return tryWriting(fault, std::string(), [&] {
        if (!sink)
            ZipEngine::raise(CZipException::eInvalidArgument, "no sink given");
        SinkFile out(sink);
        writeEntries(Velk::OS::defaultEnv(), out, progress);
    });
}

// Writes the whole archive to a replacement file and puts it in the target's place only when
// everything is written. A fault raised by writeEntries() leaves before commitReplacement(), so
// the target is not replaced.
void ZipEditor::writeReplacing(Velk::OS::Env& env, const std::wstring& filePath, bool replacesSource,
                               const ZipProgressCallback& progress)
{
    const std::string target = env.replacedFileOf(Velk::OS::toUtf8(filePath));
    const std::unique_ptr<Velk::OS::Replacement> replacement = ZipEngine::beginReplacement(env, target);
    {
        CZipFile out(env, replacement->file(), target);
        writeEntries(env, out, progress);
        out.Flush();
    }
    if (replacesSource) {
        // The old file is closed before it is replaced (Windows replaces no
        // open file); from here on the editor has no archive to copy from.
        m_committed = true;
        m_source.reset();
    }
    // If this raises during commit(), the source is already closed and the editor refuses further
    // changes and writes, so the host must open the archive again.
    ZipEngine::commitReplacement(*replacement);
}

// Goes over the slots twice: first to refuse faulty entries and add up the totals, then to write
// in slot order. A fault raised in the first pass comes before the writer exists, so `out` has
// received nothing.
void ZipEditor::writeEntries(Velk::OS::Env& env, CZipAbstractFile& out, const ZipProgressCallback& progress) const
{
    // Nothing is written for an entry that cannot be copied.
    std::uint64_t entriesTotal = 0;
    std::uint64_t bytesTotal = 0;
    for (const Slot& slot : m_slots) {
        if (slot.kind == Slot::Kind::recorded && !slot.description.fault.empty())
            ZipEngine::raise(CZipException::eBadArchive,
                             Velk::OS::toUtf8(slot.description.name) + ": " + slot.description.fault);
        // Folders are written but not counted: a folder and two files of 100 and 50 bytes give 2
        // entries and 150 bytes.
        if (slot.kind != Slot::Kind::removed && !slot.description.isDirectory) {
            ++entriesTotal;
            bytesTotal += slot.description.size;
        }
    }

    ZipEngine::ZipArchiveWriter writer(env, out);
    ProgressReport report(progress, entriesTotal, bytesTotal);
    writer.setProgress(report.sink());
    // Read once, so that all entries marked kTimeOfCommit get the same time.
    const std::int64_t now = env.currentTime();
    for (const Slot& slot : m_slots) {
        const ZipCatalogEntry& entry = slot.description;
        const std::int64_t time = entry.modificationTime == kTimeOfCommit ? now : entry.modificationTime;
        switch (slot.kind) {
        case Slot::Kind::removed:
            break;
        case Slot::Kind::recorded: {
            // m_source is not null here: recorded slots begin in an editor with a source, and once
            // commit() drops it tryWriting() refuses to run.
            const ZipEngine::ZipArchiveReader& reader = m_source->reader;
            writer.copyEntry(reader.record(slot.recorded), *m_source->file,
                             reader.dataOffset(slot.recorded), reader.entryEnd(slot.recorded),
                             slot.renamed ? entry.name.c_str() : nullptr);
            break;
        }
        case Slot::Kind::memory: {
            // Foreign bytes, only read; they stay until the writer is done.
            CZipMemFile data(env, const_cast<unsigned char*>(slot.bytes.data()), slot.bytes.size());
            CZipAddNewFileInfo request(data, entry.name.c_str());
            request.m_modificationTime = time;
            request.m_systemAttributes = entry.mode;
            // The bytes belong to the slot, which outlives the writer, so this promise holds. The
            // disk file below makes no such promise, as its `data` ends with its case.
            request.m_sourceKeptUntilClose = true;
            writer.addFile(request);
            break;
        }
        case Slot::Kind::diskFile: {
            // Opened here and closed at the end of the case, so however many files were added,
            // only one of them is open at a time.
            CZipFile data(env, slot.diskPath.c_str(), CZipFile::modeRead);
            CZipAddNewFileInfo request(data, entry.name.c_str());
            request.m_modificationTime = time;
            request.m_systemAttributes = entry.mode;
            writer.addFile(request);
            break;
        }
        case Slot::Kind::folder: {
            ZipEngine::EntryRecord header;
            header.setName(entry.name.c_str());
            header.setSystemAttributes(entry.mode);
            header.timeStamp = time;
            writer.addEmptyEntry(header);
            break;
        }
        }
    }
    // Set before finish(), as ZIP keeps the comment in the end record, after the central
    // directory.
    writer.setComment(m_comment);
    writer.finish();
}

} // namespace Velk::Serialization
