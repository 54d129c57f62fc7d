// Opens arbitrary bytes as an archive and extracts every entry, twice: read
// in place, as an archive held in memory is, and through positional reads
// only, as a file on disk is (the read-ahead path). Refusals (CZipException)
// are expected, but both ways must agree on every result; anything else a
// sanitizer or libFuzzer notices (crash, leak, overflow, runaway allocation)
// is a finding.
#include "engine/core/ZipArchiveReader.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"

#include <ZipEngine/ZipException.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The bytes of a memory file without the view in place: every read is a
// positional copy, as from a disk file.
class PositionalOnlyFile : public CZipAbstractFile
{
public:
    explicit PositionalOnlyFile(CZipMemFile& bytes) : m_bytes(bytes) {}

    std::uint64_t Read(void* buffer, std::uint64_t count) override { return m_bytes.Read(buffer, count); }
    void Write(const void* buffer, std::uint64_t count) override { m_bytes.Write(buffer, count); }
    std::uint64_t Seek(std::int64_t offset, int origin) override { return m_bytes.Seek(offset, origin); }
    std::uint64_t GetPosition() const override { return m_bytes.GetPosition(); }
    std::uint64_t GetLength() const override { return m_bytes.GetLength(); }
    void SetLength(std::uint64_t length) override { m_bytes.SetLength(length); }
    void Flush() override {}
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override
    {
        m_bytes.ReadAt(offset, buffer, count);
    }

private:
    CZipMemFile& m_bytes;
};

// What reading gives: refused at opening, or per entry its bytes or the
// cause of its refusal.
struct Outcome
{
    std::optional<int> openRefusal;
    std::vector<std::string> entries;

    bool operator==(const Outcome&) const = default;
};

Outcome readAll(CZipAbstractFile& file)
{
    Outcome outcome;
    try {
        ZipEngine::ZipArchiveReader reader(file);
        CZipMemFile target(Velk::OS::defaultEnv());
        for (std::uint64_t i = 0; i < reader.count(); ++i) {
            try {
                reader.extractFile(i, target, true);
                const auto* bytes = reinterpret_cast<const char*>(target.GetBuffer());
                outcome.entries.emplace_back(bytes == nullptr ? std::string() : std::string(bytes, target.GetLength()));
            } catch (const CZipException& e) {
                outcome.entries.emplace_back("refused: " + std::to_string(e.GetCause()));
            }
        }
    } catch (const CZipException& e) {
        outcome.openRefusal = e.GetCause();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader only reads: the foreign bytes are never written.
    CZipMemFile inPlace(Velk::OS::defaultEnv(), const_cast<unsigned char*>(data), size);
    CZipMemFile backing(Velk::OS::defaultEnv(), const_cast<unsigned char*>(data), size);
    PositionalOnlyFile positional(backing);
    if (!(readAll(inPlace) == readAll(positional)))
        std::abort();
    return 0;
}
