// Opens arbitrary bytes as a catalog, lists every entry and reads each one
// streamed, and holds the results against the engine's strict reader, which
// loads entries whole: where the strict reader opens the archive, no entry
// may have a fault in the listing, and each entry must read to the same
// bytes, or fail, both ways. Refusals are expected; a disagreement, or
// anything a sanitizer or libFuzzer notices, is a finding.
#include "engine/core/ZipArchiveReader.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"

#include <Velk/Serialization/ZipCatalog.h>
#include <ZipEngine/ZipException.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipCatalog;

// Per entry its bytes, or nothing when it does not read.
using Contents = std::vector<std::optional<std::string>>;

std::optional<Contents> strictContents(const std::uint8_t* data, std::size_t size)
{
    CZipMemFile file(Velk::OS::defaultEnv(), const_cast<unsigned char*>(data), size);
    try {
        ZipEngine::ZipArchiveReader reader(file);
        Contents contents;
        CZipMemFile target(Velk::OS::defaultEnv());
        for (std::uint64_t i = 0; i < reader.count(); ++i) {
            try {
                reader.extractFile(i, target, true);
                const auto* bytes = reinterpret_cast<const char*>(target.GetBuffer());
                contents.emplace_back(bytes == nullptr ? std::string() : std::string(bytes, target.GetLength()));
            } catch (const CZipException&) {
                contents.emplace_back();
            }
        }
        return contents;
    } catch (const CZipException&) {
        return std::nullopt;
    }
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string fault;
    std::unique_ptr<ZipCatalog, void (*)(ZipCatalog*)> catalog(ZipCatalog::open(data, size, fault),
                                                                &ZipCatalog::destroy);
    const std::optional<Contents> strict = strictContents(data, size);
    if (!catalog) {
        require(!strict && !fault.empty());
        return 0;
    }
    require(!strict || strict->size() == catalog->entries());
    for (std::uint64_t i = 0; i < catalog->entries(); ++i) {
        std::string bytes;
        const bool read = catalog->read(
            i,
            [&](const unsigned char* piece, std::size_t length) {
                bytes.append(reinterpret_cast<const char*>(piece), length);
                return true;
            },
            fault);
        require(read == fault.empty());
        if (!catalog->entry(i)->fault.empty())
            require(!read && !strict);
        // One verdict: both read the entry, to the same bytes, or both
        // refuse it.
        if (strict)
            require((*strict)[i] == (read ? std::optional<std::string>(bytes) : std::nullopt));
    }
    return 0;
}
