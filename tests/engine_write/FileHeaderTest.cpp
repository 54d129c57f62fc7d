// Entry headers: names in both delimiters, directory detection.
#include "engine/core/ZipFormat.h"
#include "engine/facade/ZipFileHeader.h"
#include "engine/facade/ZipPlatform.h"
#include "tests/engine_write/NamedCase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A name as given, as read back with backslashes, and as the UTF-8 bytes with forward slashes that
// the record stores.
struct NameCase
{
    const char* name;
    const wchar_t* given;
    const wchar_t* expectedName;
    std::string expectedRaw;
    bool directory;
};

class FileHeaderName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(FileHeaderName, KeepsBackslashesAndStoresSlashedUtf8)
{
    const NameCase& c = GetParam();
    CZipFileHeader header;
    ASSERT_TRUE(header.SetFileName(c.given, false));
    EXPECT_EQ(header.GetFileName(true).str(), c.expectedName);
    EXPECT_EQ(header.record().rawName, c.expectedRaw);
    EXPECT_EQ(header.IsDirectory(), c.directory);
}

// Both delimiters lead to the same stored bytes and the same name read back, so callers may mix
// them. A delimiter at the end is what makes these entries directories. The last case has a
// character outside the basic plane, which is one `wchar_t` on Linux but a surrogate pair on
// Windows; either must become the same four UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, FileHeaderName,
    ::testing::Values(NameCase{"plain", L"readme.txt", L"readme.txt", "readme.txt", false},
                      NameCase{"backslashes", L"a\\b\\c.dat", L"a\\b\\c.dat", "a/b/c.dat", false},
                      NameCase{"slashes", L"a/b/c.dat", L"a\\b\\c.dat", "a/b/c.dat", false},
                      NameCase{"folderBackslash", L"a\\b\\", L"a\\b\\", "a/b/", true},
                      NameCase{"folderSlash", L"a/", L"a\\", "a/", true},
                      NameCase{"nonAscii", L"caf\u00e9\\\u00fc.txt", L"caf\u00e9\\\u00fc.txt",
                               "caf\xC3\xA9/\xC3\xBC.txt", false},
                      NameCase{"astralPlane", L"\U0001F4E6\\x", L"\U0001F4E6\\x", "\xF0\x9F\x93\xA6/x", false}),
    enginewrite::CaseName());

// A null name is reported by the return value, and the refusal leaves the earlier name in place.
TEST(FileHeader, NullNameIsRefused)
{
    CZipFileHeader header;
    header.SetFileName(L"kept");
    EXPECT_FALSE(header.SetFileName(nullptr));
    EXPECT_EQ(header.GetFileName().str(), L"kept");
}

struct DirectoryCase
{
    const char* name;
    // The high byte tells which system made the entry, 3 for Unix and 0 for DOS; the low byte is a
    // version number.
    std::uint16_t versionMadeBy;
    // Unix entries keep their file mode in the upper 16 bits; the DOS attributes are in the low
    // byte, where 0x10 marks a directory.
    std::uint32_t externalAttr;
    bool directory;
};

class FileHeaderDirectory : public ::testing::TestWithParam<DirectoryCase>
{
};

TEST_P(FileHeaderDirectory, FromAttributesWhenTheNameDoesNotSay)
{
    const DirectoryCase& c = GetParam();
    CZipFileHeader header;
    // Without a delimiter at the end the name settles nothing, so the answer depends on the two
    // values set next.
    header.SetFileName(L"entry");
    header.record().versionMadeBy = c.versionMadeBy;
    header.record().externalAttributes = c.externalAttr;
    EXPECT_EQ(header.IsDirectory(), c.directory);
}

// The same mode, 040755, makes a directory when the entry comes from Unix and is ignored when it
// comes from DOS. A symbolic link is not a directory, whatever it may point to.
INSTANTIATE_TEST_SUITE_P(
    Table, FileHeaderDirectory,
    ::testing::Values(DirectoryCase{"plainFile", 3u << 8 | 63, 0100644u << 16, false},
                      DirectoryCase{"dosDirectoryBit", 0u << 8 | 20, 0x10, true},
                      DirectoryCase{"unixDirectoryMode", 3u << 8 | 63, 040755u << 16, true},
                      // The mode bits mean nothing for entries made by other systems.
                      DirectoryCase{"modeFromDos", 0u << 8 | 20, 040755u << 16, false},
                      DirectoryCase{"unixSymlink", 3u << 8 | 63, 0120777u << 16, false}),
    enginewrite::CaseName());

TEST(FileHeader, SystemAttributesGiveTheExternalAttributes)
{
    CZipFileHeader folder;
    folder.SetSystemAttr(ZipPlatform::GetDefaultDirAttributes());
    EXPECT_EQ(folder.record().systemAttributes, 040755u);
    // The mode moves to the upper half and the DOS directory bit is set beside it, giving
    // 0x41ED0010, so readers that know only DOS attributes see a folder too.
    EXPECT_EQ(folder.record().externalAttributes, (040755u << 16) | 0x10);

    CZipFileHeader file;
    file.SetSystemAttr(ZipEngine::Format::kDefaultFileMode);
    // A regular file's mode gets no DOS bit. The unsigned suffix is needed because the shifted
    // value, 0x81A40000, uses the top bit of 32.
    EXPECT_EQ(file.record().externalAttributes, 0100644u << 16);
    file.SetFileName(L"file");
    EXPECT_FALSE(file.IsDirectory());
}

} // namespace

// A header built on a record works directly on it, so the record must outlive the view. A header
// copied from another has its own data instead, although the source was a view.
TEST(FileHeader, ViewsARecordAndCopiesOwnTheirs)
{
    ZipEngine::EntryRecord record;
    record.setName(L"a\\b.txt");
    record.uncompressedSize = 7;
    CZipFileHeader view(record);
    view.SetModificationTime(1600000000);
    EXPECT_EQ(record.timeStamp, 1600000000);
    EXPECT_EQ(view.GetUncompressedSize(), 7u);

    // The copy starts with the viewed record's values, such as the size of 7, but later changes to
    // it must not reach `record`.
    CZipFileHeader copy(view);
    copy.SetFileName(L"c.txt");
    copy.SetSystemAttr(0100600);
    EXPECT_EQ(copy.GetFileName().str(), L"c.txt");
    EXPECT_EQ(record.fileName, L"a\\b.txt");
    EXPECT_EQ(record.systemAttributes, 0u);
    EXPECT_EQ(copy.GetUncompressedSize(), 7u);

    // Assigning to a view does not detach it: the values are written through into the record it
    // refers to.
    view = copy;
    EXPECT_EQ(record.fileName, L"c.txt");
    EXPECT_EQ(record.systemAttributes, 0100600u);
}
