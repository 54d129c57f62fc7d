// Disk files of 4 GiB and more read into a part and written out again.
#include "tests/parts/PartsTestSupport.h"

#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace velk_test;

constexpr std::uint64_t kLength = (std::uint64_t{1} << 32) + 3;

// Marks at the start, around the 4 GiB boundary and at the end; the rest of
// the file is a hole that reads as zeros.
const std::pair<std::uint64_t, char> kMarks[] = {
    {0, 'S'}, {(std::uint64_t{1} << 32) - 1, 'L'}, {std::uint64_t{1} << 32, 'H'}, {kLength - 1, 'E'}};

void pwriteByte(int fd, std::uint64_t offset, char byte)
{
    ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
}

char preadByte(int fd, std::uint64_t offset)
{
    char byte = 0;
    EXPECT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
    return byte;
}

TEST(PartLargeFileTest, AFileBeyondFourGibibytesGoesInAndOutWhole)
{
    TempDir dir;
    const std::string input = dir.file("sparse.bin");
    {
        const int fd = ::open(input.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kLength)), 0);
        for (const auto& [offset, byte] : kMarks)
            pwriteByte(fd, offset, byte);
        ::close(fd);
    }

    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    ZipPart* part = root->createPart(L"large");
    ASSERT_TRUE(part->readFromFile(velk_test::widen(input).c_str()));
    ASSERT_EQ(part->size(), kLength);
    const unsigned char* bytes = Velk::Serialization::ZipPartTestAccess::memFile(*part).GetBuffer();
    for (const auto& [offset, byte] : kMarks)
        EXPECT_EQ(static_cast<char>(bytes[offset]), byte) << "at " << offset;
    EXPECT_EQ(bytes[kLength / 2], 0);

    const std::string output = dir.file("out.bin");
    ASSERT_TRUE(part->writeToFile(velk_test::widen(output).c_str()));
    root.reset(); // frees the content before the file is checked
    struct stat status {};
    ASSERT_EQ(::stat(output.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), kLength);
    const int fd = ::open(output.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, byte] : kMarks)
        EXPECT_EQ(preadByte(fd, offset), byte) << "at " << offset;
    EXPECT_EQ(preadByte(fd, kLength / 2), 0);
    ::close(fd);
}

} // namespace
