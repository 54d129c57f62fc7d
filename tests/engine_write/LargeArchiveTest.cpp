// An archive past 4 GiB on disk: a stored entry over 4 GiB (so everything
// after it lies beyond 4 GiB), a small entry after it, and a deflated entry
// whose uncompressed size is over 4 GiB. Written through CZipArchive on a
// path, read back through it, and listed by Python's zipfile.
#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::uint64_t kBeyond4GiB = (std::uint64_t{4} << 30) + (3u << 20) + 11;
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
const std::string kSmall = "a small entry that lies beyond 4 GiB";

// Bytes that differ from block to block so that a misplaced block changes
// the CRC; `noisy` makes every block incompressible.
std::unique_ptr<CZipMemFile> bigContent(std::uint64_t size, bool noisy)
{
    auto file = std::make_unique<CZipMemFile>(Velk::OS::defaultEnv(), 1024);
    file->SetLength(size);
    unsigned char* data = file->GetBuffer();
    constexpr std::uint64_t block = 1 << 16;
    std::uint64_t state = 0x243F6A8885A308D3u;
    for (std::uint64_t at = 0; at < size; at += block) {
        const std::uint64_t count = size - at < block ? size - at : block;
        if (noisy) {
            for (std::uint64_t i = 0; i + 8 <= count; i += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(data + at + i, &state, 8);
            }
        } else {
            std::memset(data + at, static_cast<int>((at / block) & 0xFF), static_cast<std::size_t>(count));
        }
    }
    return file;
}

std::uint32_t crcOf(const CZipMemFile& file)
{
    return static_cast<std::uint32_t>(
        libdeflate_crc32(0, file.GetDirectData(), static_cast<std::size_t>(file.GetLength())));
}

void addEntry(CZipArchive& archive, CZipMemFile& content, const wchar_t* name, int level)
{
    CZipAddNewFileInfo info(content, name);
    info.m_compressionLevel = level;
    archive.AddNewFile(info);
}

TEST(LargeArchive, EntriesAndOffsetsBeyondFourGiB)
{
    velk_test::TempDir dir;
    const std::wstring path = dir.wideFile("large.zip");
    std::uint32_t storedCrc = 0;
    std::uint32_t deflatedCrc = 0;
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(path.c_str(), CZipArchive::zipCreate);
        {
            auto stored = bigContent(kBeyond4GiB, true);
            storedCrc = crcOf(*stored);
            addEntry(archive, *stored, L"stored.bin", 0);
        } // freed before the next big buffer is made
        CZipMemFile small(Velk::OS::defaultEnv());
        small.Write(kSmall.data(), kSmall.size());
        addEntry(archive, small, L"after\\small.txt", -1);
        {
            auto deflated = bigContent(kBeyond4GiB + 5, false);
            deflatedCrc = crcOf(*deflated);
            addEntry(archive, *deflated, L"deflated.bin", 1);
        }
        archive.Close();
    }

    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(path.c_str(), CZipArchive::zipOpenReadOnly);
    ASSERT_EQ(archive.GetCount(), 3u);
    const CZipFileHeader* smallHeader = archive.GetFileInfo(1);
    EXPECT_GT(smallHeader->record().localHeaderOffset, k4GiB);
    EXPECT_EQ(smallHeader->GetFileName().str(), L"after\\small.txt");
    const CZipFileHeader* deflatedHeader = archive.GetFileInfo(2);
    EXPECT_EQ(deflatedHeader->record().method, 8u);
    EXPECT_LT(deflatedHeader->record().compressedSize, deflatedHeader->GetUncompressedSize() / 100);

    const std::uint64_t sizes[] = {kBeyond4GiB, kSmall.size(), kBeyond4GiB + 5};
    const std::uint32_t crcs[] = {storedCrc, static_cast<std::uint32_t>(libdeflate_crc32(0, kSmall.data(), kSmall.size())),
                                  deflatedCrc};
    for (std::uint64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CZipFileHeader* header = archive.GetFileInfo(i);
        EXPECT_EQ(header->GetUncompressedSize(), sizes[i]);
        EXPECT_EQ(header->record().crc32, crcs[i]);
        CZipMemFile content(Velk::OS::defaultEnv());
        content.SetLength(header->GetUncompressedSize());
        archive.ExtractFile(i, content, true, 0x10000);
        EXPECT_EQ(content.GetLength(), sizes[i]);
        EXPECT_EQ(crcOf(content), crcs[i]);
    }
    archive.Close();

    // A reader nobody here wrote finds the same sizes, CRCs and names in the
    // ZIP64 records; the data was checked through the engine above.
    const enginewrite::PythonListing listing =
        enginewrite::listWithPython(dir.file("large.zip"), enginewrite::PythonCheck::eHeadersOnly);
    ASSERT_EQ(listing.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listing.entries[i].fileSize, sizes[i]);
        EXPECT_EQ(listing.entries[i].crc, crcs[i]);
    }
    EXPECT_EQ(listing.entries[1].name, "after/small.txt");
}

} // namespace
