// The catalog: the engine's reader over the archive, keeping the faults of
// single entries instead of raising them, and the entries described once
// at open.
#include <Velk/Serialization/ZipCatalog.h>

#include "EntryDescription.h"
#include "ZipArchiveReader.h"
#include "ZipFile.h"
#include "ZipFormat.h"
#include "VelkOS.h"
#include "ZipMemFile.h"
#include "ZipRaise.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <new>
#include <utility>

namespace Velk::Serialization {

struct ZipCatalog::Source
{
    explicit Source(std::unique_ptr<CZipAbstractFile> archiveFile)
        : file(std::move(archiveFile)), reader(*file, {.keepsFaultyEntries = true, .defersLocalHeaders = true})
    {
    }
    Source(std::unique_ptr<CZipAbstractFile> archiveFile, std::vector<std::string>& unread)
        : file(std::move(archiveFile)), reader(*file, ZipEngine::ZipArchiveReader::FromLocalHeaders(), unread)
    {
    }

    std::unique_ptr<CZipAbstractFile> file;
    ZipEngine::ZipArchiveReader reader;
};

namespace {

// The engine's file over the host's reads: read-only, of a fixed size.
class HostFile : public CZipAbstractFile
{
public:
    HostFile(ZipCatalog::ReadAt readAt, std::uint64_t size) : m_readAt(std::move(readAt)), m_size(size) {}

    std::uint64_t Read(void* buffer, std::uint64_t count) override
    {
        const std::uint64_t length = std::min(count, m_size - m_position);
        ReadAt(m_position, buffer, length);
        m_position += length;
        return length;
    }
    void Write(const void*, std::uint64_t) override { refuseChange(); }
    std::uint64_t Seek(std::int64_t offset, int origin) override
    {
        const std::uint64_t base = origin == begin ? 0 : origin == current ? m_position : m_size;
        const std::uint64_t target = base + static_cast<std::uint64_t>(offset);
        if ((offset < 0 && static_cast<std::uint64_t>(-offset) > base) || target > m_size)
            ZipEngine::raise(CZipException::eFileError, "seek outside the archive");
        m_position = target;
        return m_position;
    }
    std::uint64_t GetPosition() const override { return m_position; }
    std::uint64_t GetLength() const override { return m_size; }
    void SetLength(std::uint64_t) override { refuseChange(); }
    void Flush() override {}
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override
    {
        if (offset > m_size || count > m_size - offset)
            ZipEngine::raise(CZipException::eFileError, "read past the end of the archive");
        std::string fault;
        if (count != 0 && !m_readAt(offset, static_cast<unsigned char*>(buffer), static_cast<std::size_t>(count), fault))
            ZipEngine::raise(CZipException::eFileError, fault.empty() ? "the archive does not read" : fault);
    }

private:
    [[noreturn]] static void refuseChange()
    {
        ZipEngine::raise(CZipException::eFileError, "the archive is read-only");
    }

    ZipCatalog::ReadAt m_readAt;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
};

} // namespace

ZipCatalog::ZipCatalog(std::unique_ptr<Source> source) : m_source(std::move(source))
{
    ZipEngine::ZipArchiveReader& reader = m_source->reader;
    m_entries.reserve(reader.count());
    for (std::uint64_t i = 0; i < reader.count(); ++i)
        m_entries.push_back(describeEntry(*reader.fileInfo(i), reader.entryFault(i)));
}

ZipCatalog::~ZipCatalog() = default;

ZipCatalog* ZipCatalog::openSource(const std::function<std::unique_ptr<Source>()>& makeSource, std::string& fault)
{
    fault.clear();
    try {
        return new ZipCatalog(makeSource());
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
    return openSource([filePath] {
        return std::make_unique<Source>(std::make_unique<CZipFile>(filePath, CZipFile::modeRead));
    }, fault);
}

ZipCatalog* ZipCatalog::open(const unsigned char* buffer, std::uint64_t size, std::string& fault)
{
    if (buffer == nullptr && size != 0) {
        fault = "no buffer given";
        return nullptr;
    }
    return openSource([buffer, size] {
        // Foreign bytes are only ever read, never written or freed.
        return std::make_unique<Source>(std::make_unique<CZipMemFile>(const_cast<unsigned char*>(buffer), size));
    }, fault);
}

ZipCatalog* ZipCatalog::open(ReadAt readAt, std::uint64_t size, std::string& fault)
{
    if (!readAt) {
        fault = "no reader given";
        return nullptr;
    }
    return openSource([&readAt, size] {
        return std::make_unique<Source>(std::make_unique<HostFile>(std::move(readAt), size));
    }, fault);
}

ZipCatalog* ZipCatalog::recover(const wchar_t* filePath, std::vector<std::string>& unread, std::string& fault)
{
    unread.clear();
    if (filePath == nullptr) {
        fault = "no file path given";
        return nullptr;
    }
    return openSource([filePath, &unread] {
        return std::make_unique<Source>(std::make_unique<CZipFile>(filePath, CZipFile::modeRead), unread);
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
    return openSource([&readAt, size, &unread] {
        return std::make_unique<Source>(std::make_unique<HostFile>(std::move(readAt), size), unread);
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
