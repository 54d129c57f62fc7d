// Reading through CZipArchive, the engine's front: opening on a path and on
// an in-memory file, entry information and extraction.
#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/ZipFixture.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <string>

using namespace velk_test;

namespace {

std::string sampleArchive()
{
    ZipFixture zip;
    zip.addDirectory("docs");
    zip.addFile("docs/readme.txt", "read me, read me, read me", 8);
    // The length is given because the content starts with a zero byte, which would otherwise end
    // the string at once and leave it empty.
    zip.addFile("data.bin", std::string("\0\1\2\3", 4));
    return zip.bytes();
}

// Expects the three entries of sampleArchive() in their order. It returns void because the ASSERT
// macros need that; a failed one leaves only this function, and the caller goes on to close the
// archive.
void expectSampleEntries(CZipArchive& archive)
{
    ASSERT_EQ(archive.GetCount(), 3u);
    ASSERT_NE(archive.GetFileInfo(0), nullptr);
    EXPECT_TRUE(archive.GetFileInfo(0)->IsDirectory());
    EXPECT_EQ(archive.GetFileInfo(0)->GetFileName().str(), L"docs\\");
    EXPECT_EQ(archive.GetFileInfo(1)->GetFileName().str(), L"docs\\readme.txt");
    // Three times "read me" and two separators: 3 * 7 + 2 * 2 = 25 bytes.
    EXPECT_EQ(archive.GetFileInfo(1)->GetUncompressedSize(), 25u);
    // One past the last index, and the marker for no index, both answer with null and not with an
    // exception.
    EXPECT_EQ(archive.GetFileInfo(3), nullptr);
    EXPECT_EQ(archive.GetFileInfo(ZIP_FILE_INDEX_UNSPECIFIED), nullptr);

    CZipMemFile target(Velk::OS::defaultEnv());
    archive.ExtractFile(1, target, true, 0x10000);
    // Extraction leaves the target rewound, ready to be read from its start.
    EXPECT_EQ(target.GetPosition(), 0u);
    EXPECT_EQ(contentOf(target), "read me, read me, read me");
    // Reuses the target on purpose: of the 25 bytes extracted before, none may remain behind these
    // four.
    archive.ExtractFile(2, target, true, 0x10000);
    EXPECT_EQ(contentOf(target), std::string("\0\1\2\3", 4));
}

TEST(ArchiveRead, OpensAPathForUpdateAndReadOnly)
{
    TempDir dir;
    writeFileBytes(dir.file("sample.zip"), sampleArchive());
    for (int mode : {CZipArchive::zipOpen, CZipArchive::zipOpenReadOnly}) {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(dir.wideFile("sample.zip").c_str(), mode, 0);
        EXPECT_FALSE(archive.IsClosed());
        expectSampleEntries(archive);
        archive.Close();
        EXPECT_TRUE(archive.IsClosed());
    }
    // Opening for update and closing without a change must not rewrite the file.
    EXPECT_EQ(readFileBytes(dir.file("sample.zip")), sampleArchive());
}

TEST(ArchiveRead, OpensAnInMemoryFile)
{
    // A named, non-const string, because the memory file takes a pointer to mutable bytes.
    // Declared first, it is destroyed after the file and the archive that use it.
    std::string bytes = sampleArchive();
    CZipMemFile file(Velk::OS::defaultEnv(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(file, CZipArchive::zipOpen, false);
    expectSampleEntries(archive);
    archive.Close();
}

TEST(ArchiveRead, BrokenArchivesAreRefusedAtOpen)
{
    ZipFixture zip;
    zip.addFile("a", "a");
    zip.addFile("a", "a").offset = 0; // two entries on one local header
    std::string overlapping = zip.bytes();

    TempDir dir;
    writeFileBytes(dir.file("overlapping.zip"), overlapping);
    writeFileBytes(dir.file("text.zip"), "not an archive at all");

    // One archive object serves all the attempts: after each refusal it must be closed again, or
    // the next Open would not start from a clean state.
    CZipArchive archive(Velk::OS::defaultEnv());
    EXPECT_THROW(archive.Open(dir.wideFile("overlapping.zip").c_str(), CZipArchive::zipOpenReadOnly, 0),
                 CZipException);
    EXPECT_TRUE(archive.IsClosed());
    EXPECT_THROW(archive.Open(dir.wideFile("missing.zip").c_str(), CZipArchive::zipOpenReadOnly, 0), CZipException);
    EXPECT_TRUE(archive.IsClosed());

    // The same broken bytes must be refused without a path as well, and in the update mode.
    CZipMemFile file(Velk::OS::defaultEnv(), reinterpret_cast<unsigned char*>(overlapping.data()), overlapping.size());
    EXPECT_THROW(archive.Open(file, CZipArchive::zipOpen, false), CZipException);
    EXPECT_TRUE(archive.IsClosed());

    // The check reports a broken archive as false where Open throws, and it goes beyond a look at
    // the signature: overlapping.zip has real ZIP headers and still fails.
    EXPECT_FALSE(CZipArchive::IsZipArchive(Velk::OS::defaultEnv(), dir.wideFile("overlapping.zip").c_str()));
    EXPECT_FALSE(CZipArchive::IsZipArchive(Velk::OS::defaultEnv(), dir.wideFile("text.zip").c_str()));
    writeFileBytes(dir.file("good.zip"), sampleArchive());
    EXPECT_TRUE(CZipArchive::IsZipArchive(Velk::OS::defaultEnv(), dir.wideFile("good.zip").c_str()));
}

TEST(ArchiveRead, DamagedEntryRaisesOnExtraction)
{
    ZipFixture zip;
    zip.addFile("good", "good data", 8);
    // The stored checksum does not match the data. Opening does not decode entries, so the damage
    // shows only on extraction.
    zip.addFile("bad", "bad data", 8).crc = 7;
    std::string bytes = zip.bytes();
    CZipMemFile file(Velk::OS::defaultEnv(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(file, CZipArchive::zipOpenReadOnly, false);
    CZipMemFile target(Velk::OS::defaultEnv());
    EXPECT_THROW(archive.ExtractFile(1, target, true, 0x10000), CZipException);
    // Extracted after the failure into the same target: one damaged entry must not spoil the
    // archive or the target for the others.
    archive.ExtractFile(0, target, true, 0x10000);
    EXPECT_EQ(contentOf(target), "good data");
    // An index past the end raises here, while GetFileInfo answers it with null.
    EXPECT_THROW(archive.ExtractFile(2, target, true, 0x10000), CZipException);
}

} // namespace
