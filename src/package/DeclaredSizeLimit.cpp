// The host-settable limit on the declared sizes open() allocates for. Its
// default, the machine's physical memory, is a total no honest archive this
// machine can load reaches, so that only a header lying about its sizes
// meets it before anything is allocated.
#include "src/package/DeclaredSizeLimit.h"

#include <Velk/Serialization/ZipPackage.h>

#include "engine/facade/ZipArchive.h"
#include "platform/os/Env.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace Velk::Serialization {

namespace {

// 0 while the host has not set a limit of its own.
std::atomic<std::uint64_t> g_hostLimit{0};

} // namespace

void ZipPackage::setDeclaredSizeLimit(std::uint64_t bytes)
{
    g_hostLimit.store(bytes, std::memory_order_relaxed);
}

std::uint64_t ZipPackage::declaredSizeLimit()
{
    return declaredSizeLimitIn(Velk::OS::defaultEnv());
}

std::uint64_t declaredSizeLimitIn(Velk::OS::Env& env)
{
    if (const std::uint64_t limit = g_hostLimit.load(std::memory_order_relaxed); limit != 0)
        return limit;
    const std::uint64_t memory = env.physicalMemory();
    return memory != 0 ? memory : std::numeric_limits<std::uint64_t>::max();
}

std::string entryFaultName(const CZipFileHeader& header)
{
    std::wstring name = header.GetFileName().str();
    std::replace(name.begin(), name.end(), ZipData::getDelimiterChar(), L'/');
    return "entry '" + Utf8::fromWide(name) + "'";
}

std::optional<std::string> declaredSizeFault(CZipArchive& archive)
{
    const std::uint64_t limit = declaredSizeLimitIn(archive.env());
    const std::uint64_t count = archive.GetCount();
    std::uint64_t total = 0;
    // Each entry's header is decoded in turn into this one, which the
    // archive does not keep.
    CZipFileHeader header;
    for (std::uint64_t i = 0; i < count; ++i) {
        archive.ReadFileInfo(i, header);
        if (header.IsDirectory())
            continue;
        const std::uint64_t size = header.GetUncompressedSize();
        if (size > limit - total) {
            return entryFaultName(header) + ": declared size of " + std::to_string(size) +
                   " bytes takes the entries' total past the limit of " + std::to_string(limit) +
                   " bytes that open allocates";
        }
        total += size;
    }
    return std::nullopt;
}

} // namespace Velk::Serialization
