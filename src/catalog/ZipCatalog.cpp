// The catalog: the engine's reader over the archive, keeping the faults of
// single entries instead of raising them, and each entry described from the
// reader when it is asked for.
#include <Velk/Serialization/ZipCatalog.h>

#include "engine/core/ZipArchiveReader.h"
#include "engine/core/ZipFormat.h"
#include "engine/core/ZipRaise.h"
#include "engine/facade/ZipFile.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "src/catalog/EntryDescription.h"
#include "src/catalog/HostFile.h"
#include "src/catalog/ReadAheadFile.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

namespace Velk::Serialization {

struct ZipCatalog::Source
{
    Source(Velk::OS::Env& sourceEnv, std::unique_ptr<CZipAbstractFile> archiveFile)
        : env(sourceEnv),
          file(std::move(archiveFile)),
          reader(*file, {.keepsFaultyEntries = true, .defersLocalHeaders = true, .parsesOnOneThread = true})
    {
    }
    Source(Velk::OS::Env& sourceEnv, std::unique_ptr<CZipAbstractFile> archiveFile, std::vector<std::string>& unread)
        : env(sourceEnv),
          file(std::move(archiveFile)),
          reader(*file, ZipEngine::ZipArchiveReader::FromLocalHeaders(), unread)
    {
    }

    Velk::OS::Env& env;
    std::unique_ptr<CZipAbstractFile> file;
    ZipEngine::ZipArchiveReader reader;
    // The describer keeps its last time conversion for the next entry.
    std::mutex describing;
    EntryDescriber describer{env};
};

namespace {

// A disk file, read through a window: entries are mostly read one after
// another, and many are small. A host's reads (ReadAt) stay the host's own,
// each made when the catalog needs the bytes.
std::unique_ptr<CZipAbstractFile> readAhead(std::unique_ptr<CZipFile> file)
{
    return std::make_unique<ReadAheadFile>(std::move(file));
}

} // namespace

ZipCatalog::ZipCatalog(std::unique_ptr<Source> source) : m_source(std::move(source)), m_count(m_source->reader.count())
{
}

const ZipCatalogEntry* ZipCatalog::entry(std::uint64_t index) const
{
    // Made aside and put in place whole: a failure (no memory) leaves no
    // half-made table behind for the next call to add to.
    std::call_once(m_entriesMade, [this] {
        std::vector<ZipCatalogEntry> entries;
        entries.reserve(static_cast<std::size_t>(m_count));
        for (std::uint64_t i = 0; i < m_count; ++i)
            entries.push_back(describe(i));
        m_entries = std::move(entries);
    });
    return index < m_entries.size() ? &m_entries[index] : nullptr;
}

ZipCatalogEntry ZipCatalog::describe(std::uint64_t index) const
{
    if (index >= m_count) {
        ZipCatalogEntry none;
        none.fault = "no entry with this index";
        return none;
    }
    // What the directory shows, as at open: a fault that reading the entry
    // finds later is read()'s to tell.
    const ZipEngine::ZipArchiveReader& reader = m_source->reader;
    ZipEngine::EntryRecord record = reader.describedRecord(index);
    const std::lock_guard<std::mutex> hold(m_source->describing);
    return m_source->describer.describe(std::move(record), reader.openFault(index));
}

std::wstring ZipCatalog::name(std::uint64_t index) const
{
    return index < m_count ? m_source->reader.describedRecord(index).packageName() : std::wstring();
}

bool ZipCatalog::nameAndSize(std::uint64_t index, std::wstring& name, std::uint64_t& size) const
{
    name.clear();
    size = 0;
    if (index >= m_count)
        return false;
    size = m_source->reader.packageNameInto(index, name);
    return true;
}

std::vector<std::uint64_t> ZipCatalog::entriesNamed(std::wstring_view name) const
{
    std::vector<std::uint64_t> named;
    for (std::uint64_t i = 0; i < m_count; ++i) {
        if (m_source->reader.isNamed(i, name))
            named.push_back(i);
    }
    return named;
}

ZipCatalog::~ZipCatalog() = default;

ZipCatalog* ZipCatalog::openSource(const std::function<std::unique_ptr<Source>(Velk::OS::Env&)>& makeSource,
                                   std::string& fault)
{
    fault.clear();
    try {
        // The one place a catalog takes its environment: the platform's own.
        return new ZipCatalog(makeSource(Velk::OS::defaultEnv()));
    } catch (const CZipException& error) {
        fault = error.what();
    }
    return nullptr;
}

ZipCatalog* ZipCatalog::open(const wchar_t* filePath, std::string& fault)
{
    if (filePath == nullptr) {
        fault = "no file path given";
        return nullptr;
    }
    return openSource([filePath](Velk::OS::Env& env) {
        return std::make_unique<Source>(env, readAhead(std::make_unique<CZipFile>(env, filePath, CZipFile::modeRead)));
    }, fault);
}

ZipCatalog* ZipCatalog::open(const unsigned char* buffer, std::uint64_t size, std::string& fault)
{
    if (buffer == nullptr && size != 0) {
        fault = "no buffer given";
        return nullptr;
    }
    return openSource([buffer, size](Velk::OS::Env& env) {
        // Foreign bytes are only ever read, never written or freed.
        return std::make_unique<Source>(env,
                                        std::make_unique<CZipMemFile>(env, const_cast<unsigned char*>(buffer), size));
    }, fault);
}

ZipCatalog* ZipCatalog::open(ReadAt readAt, std::uint64_t size, std::string& fault)
{
    if (!readAt) {
        fault = "no reader given";
        return nullptr;
    }
    return openSource([&readAt, size](Velk::OS::Env& env) {
        return std::make_unique<Source>(env, std::make_unique<HostFile>(std::move(readAt), size));
    }, fault);
}

ZipCatalog* ZipCatalog::recover(const wchar_t* filePath, std::vector<std::string>& unread, std::string& fault)
{
    unread.clear();
    if (filePath == nullptr) {
        fault = "no file path given";
        return nullptr;
    }
    return openSource([filePath, &unread](Velk::OS::Env& env) {
        return std::make_unique<Source>(env, readAhead(std::make_unique<CZipFile>(env, filePath, CZipFile::modeRead)),
                                        unread);
    }, fault);
}

ZipCatalog* ZipCatalog::recover(ReadAt readAt, std::uint64_t size, std::vector<std::string>& unread,
                                std::string& fault)
{
    unread.clear();
    if (!readAt) {
        fault = "no reader given";
        return nullptr;
    }
    return openSource([&readAt, size, &unread](Velk::OS::Env& env) {
        return std::make_unique<Source>(env, std::make_unique<HostFile>(std::move(readAt), size), unread);
    }, fault);
}

void ZipCatalog::destroy()
{
    delete this;
}

void ZipCatalog::destroy(ZipCatalog* catalog)
{
    delete catalog;
}

bool ZipCatalog::read(std::uint64_t index, const Sink& sink, std::string& fault) const
{
    fault.clear();
    // The host's refusal, told apart from the engine's faults.
    struct Stopped
    {
    };
    try {
        m_source->reader.streamFile(index, [&sink](const unsigned char* data, std::size_t size) {
            if (sink && !sink(data, size))
                throw Stopped();
        });
        return true;
    } catch (const CZipException& error) {
        fault = error.what();
    } catch (const Stopped&) {
        fault = "stopped";
    }
    return false;
}

bool ZipCatalog::check(std::uint64_t index, std::string& fault) const
{
    return read(index, Sink(), fault);
}

const char* ZipCatalog::methodName(std::uint16_t method)
{
    return ZipEngine::Format::methodName(method);
}

} // namespace Velk::Serialization
