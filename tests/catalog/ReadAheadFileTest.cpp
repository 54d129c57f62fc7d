// ReadAheadFile: small reads served from a window read in one call, with the
// bytes and the faults of the file beneath.
#include "src/catalog/ReadAheadFile.h"

#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ReadAheadFile;

// A file over bytes in memory that counts the reads made of it and fails
// each that reaches past `readable`.
class CountingFile : public CZipMemFile
{
public:
    CountingFile(std::vector<unsigned char>& bytes, std::uint64_t& readable, int& reads)
        : CZipMemFile(Velk::OS::defaultEnv(), bytes.data(), bytes.size()), m_readable(readable), m_reads(reads)
    {
    }
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override
    {
        ++m_reads;
        if (offset + count > m_readable)
            throw CZipException(CZipException::eFileError, "the disk's read failed");
        CZipMemFile::ReadAt(offset, buffer, count);
    }
    // Like a disk file: nothing to read in place.
    const unsigned char* GetDirectData() const override { return nullptr; }

private:
    std::uint64_t& m_readable;
    int& m_reads;
};

struct ReadAhead : testing::Test
{
    explicit ReadAhead(std::size_t size = 3 * 256 * 1024 + 77) : bytes(size), readable(bytes.size())
    {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 131 + i / 251);
        file = std::make_unique<ReadAheadFile>(std::make_unique<CountingFile>(bytes, readable, reads));
    }
    std::string read(std::uint64_t offset, std::uint64_t count) const
    {
        std::string got(count, '\0');
        file->ReadAt(offset, got.data(), count);
        return got;
    }
    std::string expected(std::uint64_t offset, std::uint64_t count) const
    {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, count);
    }

    std::vector<unsigned char> bytes;
    std::uint64_t readable;
    int reads = 0;
    std::unique_ptr<ReadAheadFile> file;
};

TEST_F(ReadAhead, GivesTheFilesBytesWhereverAReadFalls)
{
    const struct
    {
        std::uint64_t offset;
        std::uint64_t count;
    } cases[] = {{0, 30},          {30, 100},           {262'100, 200},   {10, 200'000}, {5, 0},
                 {bytes.size() - 50, 50}, {bytes.size() - 1, 1}, {262'144, 131'072}, {100, 131'073}};
    for (const auto& one : cases)
        EXPECT_EQ(read(one.offset, one.count), expected(one.offset, one.count)) << one.offset << "+" << one.count;
    EXPECT_EQ(file->GetLength(), bytes.size());
}

TEST_F(ReadAhead, ReadsARunOfSmallPiecesOnce)
{
    for (std::uint64_t offset = 1000; offset < 200'000; offset += 97)
        ASSERT_EQ(read(offset, 60), expected(offset, 60));
    EXPECT_EQ(reads, 1);
    // Going back before the window reads again; a large read goes by it.
    EXPECT_EQ(read(500, 60), expected(500, 60));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(read(0, 200'000), expected(0, 200'000));
    EXPECT_EQ(reads, 3);
}

// A file smaller than the window: the window holds the whole file.
struct SmallReadAhead : ReadAhead
{
    SmallReadAhead() : ReadAhead(1117) {}
};

TEST_F(SmallReadAhead, ReadsTheWholeFileOnceAndGivesItsBytes)
{
    const struct
    {
        std::uint64_t offset;
        std::uint64_t count;
    } cases[] = {{0, 30}, {1095, 22}, {1116, 1}, {0, 1117}, {600, 0}, {1117, 0}, {37, 1000}};
    for (const auto& one : cases)
        EXPECT_EQ(read(one.offset, one.count), expected(one.offset, one.count)) << one.offset << "+" << one.count;
    EXPECT_EQ(reads, 1);
    EXPECT_THROW(read(1100, 18), CZipException);
}

TEST_F(ReadAhead, FailsOnlyTheReadsThatFailBeneath)
{
    // The window would reach bytes that do not read: the piece asked for is
    // read on its own, and one that does not read raises.
    readable = 5000;
    EXPECT_EQ(read(4000, 1000), expected(4000, 1000));
    EXPECT_THROW(read(4990, 20), CZipException);
    EXPECT_THROW(read(bytes.size() - 10, 20), CZipException);
}

} // namespace
