// What the reader reports about each entry, and how extraction treats its
// target.
#include "engine/core/ZipFormat.h"
#include "platform/os/Env.h"
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/ZipFixture.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <string>

using namespace velk_test;

namespace {

// The fixture sets these fields to values that differ from one another, so a field read from the
// wrong place in the central record shows up. The second entry is the one checked, because its
// offset depends on what precedes it.
TEST(ReaderHeader, CentralDirectoryFieldsAreReported)
{
    ZipFixture zip;
    zip.prefix = "stub";
    zip.addFile("first", "1");
    FixtureEntry& e = zip.addFile("dir/second.txt", "second entry, second entry", 8);
    e.comment = "a comment";
    // The upper 16 bits of the external attributes hold the Unix mode, here a regular file with
    // permissions 755; systemAttributes must give back that half alone.
    e.externalAttr = 0100755u << 16;
    e.internalAttr = 1;
    // DOS dates count years from 1980, so 41 stands for 2021; month and day fill the lower nine
    // bits.
    e.dosDate = (41 << 9) | (2 << 5) | 3; // 2021-02-03
    // DOS times count seconds in steps of two, so the stored 3 means 06.
    e.dosTime = (4 << 11) | (5 << 5) | 3; // 04:05:06
    e.flags = 0x0002;
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);

    const ZipEngine::EntryRecord& h = archive.header(1);
    EXPECT_EQ(h.fileName, L"dir\\second.txt");
    EXPECT_EQ(h.rawName, "dir/second.txt");
    EXPECT_EQ(h.method, 8);
    EXPECT_EQ(h.flags, 0x0002);
    EXPECT_EQ(h.crc32, ZipFixture::crc32("second entry, second entry"));
    EXPECT_EQ(h.uncompressedSize, 26u);
    EXPECT_EQ(h.compressedSize, ZipFixture::deflate("second entry, second entry").size());
    // 4 bytes of stub, 30 of fixed local header, 5 of name "first" and 1 of data give 40.
    EXPECT_EQ(h.localHeaderOffset, 4u + 30 + 5 + 1); // file position, after the stub and the first entry
    EXPECT_EQ(h.versionMadeBy, (3 << 8) | 20);
    EXPECT_EQ(h.versionNeeded, 20);
    EXPECT_EQ(h.internalAttributes, 1);
    EXPECT_EQ(h.externalAttributes, 0100755u << 16);
    EXPECT_EQ(h.systemAttributes, 0100755u);
    EXPECT_EQ(h.dosDate, e.dosDate);
    EXPECT_EQ(h.dosTime, e.dosTime);
    // Without a timestamp extra field the time comes from the DOS fields, and both sides convert
    // through the same environment, so the result does not hang on the machine's time zone.
    EXPECT_EQ(h.modificationTime(Velk::OS::defaultEnv()), ZipEngine::Format::fromDosTime(Velk::OS::defaultEnv(), e.dosDate, e.dosTime));
    EXPECT_FALSE(h.isDirectory());
    EXPECT_EQ(archive.header(0).localHeaderOffset, 4u);
}

TEST(ReaderHeader, ExtendedTimestampWinsOverDosTime)
{
    ZipFixture zip;
    zip.addFile("new", "x").centralExtra = ZipFixture::timestampField(1600000000);
    // One day before 1970: the field's 32 bits must be read as signed, since unsigned they would
    // give 4294880896.
    zip.addFile("old", "x").centralExtra = ZipFixture::timestampField(-86400);
    zip.addFile("no-mtime", "x").centralExtra = "\x55\x54\x01\x00\x00"; // flags without bit 0
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);
    EXPECT_EQ(archive.header(0).modificationTime(Velk::OS::defaultEnv()), 1600000000);
    EXPECT_EQ(archive.header(1).modificationTime(Velk::OS::defaultEnv()), -86400);
    const ZipEngine::EntryRecord& h = archive.header(2);
    EXPECT_EQ(h.modificationTime(Velk::OS::defaultEnv()), ZipEngine::Format::fromDosTime(Velk::OS::defaultEnv(), h.dosDate, h.dosTime));
}

// Whatever system made the entry, the reader reports a Unix mode. Each entry here is edited before
// the next one is added, so no reference has to outlive a later addFile.
TEST(ReaderHeader, SystemAttributesAreAUnixMode)
{
    ZipFixture zip;
    zip.addDirectory("unix-dir");
    FixtureEntry& dosDir = zip.addFile("dos-dir/", "");
    dosDir.versionMadeBy = 20; // MS-DOS
    // The DOS directory attribute carries no permissions; the reader supplies 040755.
    dosDir.externalAttr = 0x10;
    FixtureEntry& dosReadOnly = zip.addFile("read-only", "");
    dosReadOnly.versionMadeBy = 20;
    // The DOS read-only attribute takes away the write permissions, so the mode becomes 0100444
    // and not 0100644.
    dosReadOnly.externalAttr = 0x01;
    FixtureEntry& ntfsFile = zip.addFile("ntfs-file", "");
    // The upper byte names the host system, 10 for NTFS, whose attributes are read like those of
    // DOS.
    ntfsFile.versionMadeBy = (10 << 8) | 20;
    ntfsFile.externalAttr = 0x20;
    FixtureEntry& unixWithoutMode = zip.addFile("no-mode", "");
    // The fixture's host is Unix unless changed, but a mode of zero says nothing, so the reader
    // falls back to a plain file's 0100644.
    unixWithoutMode.externalAttr = 0;
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);

    EXPECT_EQ(archive.header(0).systemAttributes, 040755u);
    EXPECT_TRUE(archive.header(0).isDirectory());
    EXPECT_EQ(archive.header(1).systemAttributes, 040755u);
    EXPECT_TRUE(archive.header(1).isDirectory());
    EXPECT_EQ(archive.header(2).systemAttributes, 0100444u);
    EXPECT_EQ(archive.header(3).systemAttributes, 0100644u);
    EXPECT_EQ(archive.header(4).systemAttributes, 0100644u);
    EXPECT_FALSE(archive.header(4).isDirectory());
}

TEST(ReaderExtract, RewindChoosesTheTargetPosition)
{
    ZipFixture zip;
    zip.addFile("a", "0123456789", 8);
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);

    CZipMemFile rewound(Velk::OS::defaultEnv());
    archive.reader().extractFile(0, rewound, true);
    // The position is checked before contentOf, so the check sees what extractFile left behind.
    EXPECT_EQ(rewound.GetPosition(), 0u);
    EXPECT_EQ(contentOf(rewound), "0123456789");

    CZipMemFile atEnd(Velk::OS::defaultEnv());
    archive.reader().extractFile(0, atEnd, false);
    // Without the rewind the target stays behind the last byte written, ten for ten digits.
    EXPECT_EQ(atEnd.GetPosition(), 10u);
    EXPECT_EQ(contentOf(atEnd), "0123456789");
}

TEST(ReaderExtract, TargetContentIsReplaced)
{
    ZipFixture zip;
    zip.addFile("short", "abc");
    zip.addFile("empty", "", 8);
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);

    CZipMemFile target(Velk::OS::defaultEnv());
    // Longer than both entries, so bytes left over from earlier content would show in the length.
    const std::string previous(5000, 'p');
    target.Write(previous.data(), previous.size());
    archive.reader().extractFile(0, target, true);
    EXPECT_EQ(contentOf(target), "abc");
    // An empty entry writes no bytes, so the "abc" of the previous extraction disappears only if
    // the target is emptied as well.
    archive.reader().extractFile(1, target, true);
    EXPECT_EQ(target.GetLength(), 0u);
}

TEST(ReaderExtract, IndexOutOfRangeRaises)
{
    ZipFixture zip;
    zip.addFile("a", "a");
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);
    CZipMemFile target(Velk::OS::defaultEnv());
    try {
        // With one entry, index 1 is the first invalid one, where a bound off by one would let it
        // through.
        archive.reader().extractFile(1, target, true);
        FAIL() << "extracted a missing entry";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), CZipException::eInvalidArgument);
    }
    EXPECT_THROW(archive.reader().record(1), CZipException);
}

// Entries of very different sizes, in an order that makes the reader's
// buffer for compressed bytes grow and then serve smaller entries again.
TEST(ReaderExtract, LargeAndSmallEntriesFromBothSources)
{
    const std::string noise = noiseBytes(300000, 42);
    const std::string text = repetitiveText(1500000);

    ZipFixture zip;
    zip.addFile("small", "tiny", 8);
    zip.addFile("text", text, 8);
    zip.addFile("noise", noise, 8);
    zip.addFile("noise-stored", noise);
    zip.addFile("small-again", "tiny again", 8);
    // Built once, so both sources read identical bytes.
    const std::string bytes = zip.bytes();

    for (ArchiveSource source : {ArchiveSource::eDisk, ArchiveSource::eMemory}) {
        OpenedArchive archive(bytes, source);
        ASSERT_EQ(archive.count(), 5u);
        EXPECT_EQ(archive.extract(0), "tiny") << sourceName(source);
        EXPECT_EQ(archive.extract(1), text) << sourceName(source);
        EXPECT_EQ(archive.extract(2), noise) << sourceName(source);
        // The same noise, stored this time, must match the deflated entry before it.
        EXPECT_EQ(archive.extract(3), noise) << sourceName(source);
        EXPECT_EQ(archive.extract(4), "tiny again") << sourceName(source);
    }
}

} // namespace
