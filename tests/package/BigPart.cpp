/*
 * Builds a package with one large part, saves it under a chosen thread count and cuts that part's
 * compressed bytes out of the archive, so that saves can be compared without their entry times.
 */
#include "tests/package/BigPart.h"

#include "tests/fixtures/CodecThreads.h"
#include "tests/fixtures/TestContent.h"

#include <algorithm>
#include <cstdint>

namespace velk_test {

namespace {

std::uint32_t load32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::string compressibleContent()
{
    constexpr std::size_t kTurn = 64u << 10;
    const std::string noise = noiseBytes(kBigBytes / 2 + kTurn, 7);
    const std::string text = repetitiveText(kBigBytes / 2 + kTurn);
    std::string content;
    content.reserve(kBigBytes);
    for (std::size_t turn = 0; content.size() < kBigBytes; ++turn) {
        const std::size_t take = std::min(kTurn, kBigBytes - content.size());
        // Each source advances one block every second turn: turns 4 and 5 both read at offset 2 *
        // kTurn. The last turn takes only 12345 bytes.
        content.append(turn % 2 == 0 ? noise : text, turn / 2 * kTurn, take);
    }
    return content;
}

PackagePtr bigPackage(const std::string& content)
{
    PackagePtr package = createPackage();
    addPart(*package->getRoot(), L"small.txt", "before the big one");
    addPart(*package->getRoot()->createFolder(L"data"), L"big.bin", content);
    return package;
}

std::string savedWithThreads(const char* threads, ZipPackage& package)
{
    const CodecThreads codecThreads(threads);
    return savedBytes(package);
}

std::string bigPartData(const std::string& archive)
{
    // The first match is the name in the local header, which follows 30 fixed bytes. The name must
    // be present.
    const std::size_t local = archive.find("data/big.bin") - 30;
    // Both lengths are 16-bit fields, hence the masks.
    const std::size_t data = local + 30 + (load32(archive, local + 26) & 0xffff) + (load32(archive, local + 28) & 0xffff);
    return archive.substr(data, load32(archive, local + 18));
}
} // namespace velk_test
