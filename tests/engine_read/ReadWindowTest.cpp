// The read-ahead window over a file on disk: every view gives the file's
// bytes whether it is served from the buffer, refills it, or is larger than
// the capacity; a limit below the file's end is never read past.
#include "engine/core/ZipReadWindow.h"
#include "engine/facade/ZipFile.h"
#include "platform/os/Env.h"
#include "tests/fixtures/TempDir.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace velk_test;

namespace {

// `size` patterned bytes, written to `dir`'s file "data".
std::string writePattern(const TempDir& dir, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    writeFileBytes(dir.file("data"), bytes);
    return bytes;
}

// A scratch file of `size` patterned bytes, open for reading.
struct PatternFile
{
    explicit PatternFile(std::size_t size)
        : bytes(writePattern(dir, size)), file(Velk::OS::defaultEnv(), dir.wideFile("data").c_str(), CZipFile::modeRead)
    {
    }

    TempDir dir;
    std::string bytes;
    CZipFile file;
};

TEST(ZipReadWindow, ViewsGiveTheFileBytesInEveryPosition)
{
    PatternFile data(10'000);
    const std::string& bytes = data.bytes;
    ZipEngine::ZipReadWindow window(data.file, 9'000, 1'000);

    struct Request
    {
        std::uint64_t offset;
        std::size_t size;
    };
    // Within the first fill, crossing its end, backwards, exactly up to the
    // limit, a request larger than the capacity, then a small one inside it.
    const Request requests[] = {{0, 30},  {30, 500}, {900, 200}, {100, 10}, {8'990, 10},
                                {8'000, 1'000}, {2'000, 3'500}, {2'100, 40}, {0, 0},   {5'000, 1}};
    for (const Request& r : requests) {
        const unsigned char* view = window.view(r.offset, r.size);
        EXPECT_EQ(std::memcmp(view, bytes.data() + r.offset, r.size), 0) << r.offset << "+" << r.size;
    }
    window.shrinkToCapacity();
    EXPECT_EQ(std::memcmp(window.view(4'321, 700), bytes.data() + 4'321, 700), 0);
}

TEST(ZipReadWindow, AFailedFillLeavesNothingClaimed)
{
    PatternFile data(2'000);
    // A limit beyond the file's end, as a lying directory would give.
    ZipEngine::ZipReadWindow window(data.file, 100'000, 4'096);
    EXPECT_THROW(window.view(10, 20), CZipException);
    EXPECT_THROW(window.view(12, 4), CZipException);
    ZipEngine::ZipReadWindow honest(data.file, 2'000, 4'096);
    EXPECT_EQ(std::memcmp(honest.view(10, 20), data.bytes.data() + 10, 20), 0);
}

} // namespace
