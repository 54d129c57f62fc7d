// CZipArchive as the package uses it: archives created on paths and on
// memory files, read back through the engine's own reader.
#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/engine_write/WrittenArchive.h"
#include "tests/fixtures/TempDir.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using enginewrite::EntrySpec;
using enginewrite::ReadEntry;

// Compares in order, position by position. A wrong count returns at once, which keeps the loop
// inside both vectors, but it returns only from this helper and the calling test goes on.
void expectSameEntries(const std::vector<ReadEntry>& got, const std::vector<EntrySpec>& written)
{
    ASSERT_EQ(got.size(), written.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(written[i].name);
        // The written name goes through packageName first, since the specs use their own spelling
        // of names while the reader reports the package's.
        EXPECT_EQ(got[i].name, enginewrite::packageName(written[i].name));
        // A trailing slash in the written name is what marks a folder. Names must not be empty,
        // because back() needs a last character.
        EXPECT_EQ(got[i].directory, written[i].name.back() == '/');
        EXPECT_TRUE(got[i].data == written[i].data) << got[i].data.size() << " bytes";
    }
}

struct RoundTripCase
{
    const char* name;
    std::vector<EntrySpec> entries;
};

class ArchiveRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Writes the entries to a file, then reads them back in both opening modes, which must agree. The
// writing archive sits in its own scope, so it is destroyed before the file is opened again.
TEST_P(ArchiveRoundTrip, ThroughAPath)
{
    const RoundTripCase& c = GetParam();
    velk_test::TempDir dir;
    const std::wstring path = dir.wideFile("round.zip");
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(path.c_str(), CZipArchive::zipCreate, 0);
        enginewrite::addEntries(archive, c.entries);
        EXPECT_EQ(archive.GetCount(), c.entries.size());
        // On a path, Close returns that path; on a memory file, as in ThroughMemory, it returns an
        // empty one.
        EXPECT_EQ(archive.Close(0, false).str(), path);
        EXPECT_TRUE(archive.IsClosed());
    }
    for (int mode : {CZipArchive::zipOpen, CZipArchive::zipOpenReadOnly}) {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(path.c_str(), mode, 0);
        expectSameEntries(enginewrite::readEntries(archive), c.entries);
        archive.Close(0, false);
    }
}

TEST_P(ArchiveRoundTrip, ThroughMemory)
{
    const RoundTripCase& c = GetParam();
    CZipMemFile memory(Velk::OS::defaultEnv());
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(memory, CZipArchive::zipCreate, false);
        enginewrite::addEntries(archive, c.entries);
        EXPECT_EQ(archive.Close(0, false).GetLength(), 0u);
    }
    // Hand the buffer over as saving to memory does, then read it as a host
    // buffer.
    const std::uint64_t size = memory.GetLength();
    // The length is taken before this call, while the file still holds the buffer. From here on
    // the test owns the memory and has to free it.
    unsigned char* buffer = memory.Detach();
    ASSERT_NE(buffer, nullptr);
    {
        CZipMemFile host(Velk::OS::defaultEnv());
        // The host file only borrows the buffer: it is attached for reading and must not release
        // it, since the test frees it below.
        host.Attach(buffer, size, 0);
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(host, CZipArchive::zipOpen, false);
        expectSameEntries(enginewrite::readEntries(archive), c.entries);
        archive.Close(0, false);
    }
    // Freed after the inner scope, when the archive and the host file that point into it are gone.
    std::free(buffer);
}

// Shared by several cases. This one stays about as large when compressed, while the one below, 1
// MiB long, shrinks, so both outcomes of compression are covered.
const std::string kIncompressible = enginewrite::incompressibleBytes(200000);
const std::string kCompressible = enginewrite::compressibleBytes(1 << 20);

std::vector<EntrySpec> manyEntries(std::size_t count)
{
    // The folder is the first of the `count` entries, so the loop starts at 1. For 66000 that
    // gives 65999 files, of which only every 4096th, 4096 up to 65536, has data: 16 files holding
    // their own number, the rest empty.
    std::vector<EntrySpec> entries = {{"bulk/", ""}};
    for (std::size_t i = 1; i < count; ++i)
        entries.push_back({"bulk/" + std::to_string(i), i % 4096 == 0 ? std::to_string(i) : std::string()});
    return entries;
}

// Each case runs through both tests above. 66000 entries exceed 65535, the most a 16-bit count can
// hold, so the archive needs the ZIP64 records. The names with escapes are UTF-8, some with
// four-byte characters that take two UTF-16 units. The third value 0 in "stored" asks for no
// compression.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveRoundTrip,
    ::testing::Values(
        RoundTripCase{"noEntries", {}}, RoundTripCase{"emptyFile", {{"empty", ""}}},
        RoundTripCase{"oneByte", {{"one", "1"}}},
        RoundTripCase{"incompressibleAndCompressible", {{"noise.bin", kIncompressible}, {"text.txt", kCompressible}}},
        RoundTripCase{"stored", {{"text.txt", kCompressible, 0}}},
        RoundTripCase{"foldersAndNames",
                      {{"a/", ""},
                       {"a/b/", ""},
                       {"caf\xC3\xA9/", ""},
                       {"a/b/deep.txt", "deep"},
                       {"caf\xC3\xA9/\xF0\x9F\x93\xA6 \xF0\x9D\x84\x9E.txt", "astral"},
                       {"top.txt", "top"}}},
        RoundTripCase{"beyondSixteenBitsOfEntries", manyEntries(66000)}),
    enginewrite::CaseName());

TEST(Archive, ReplacingAnEntryKeepsOneOfThatName)
{
    velk_test::TempDir dir;
    const std::wstring path = dir.wideFile("replace.zip");
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(path.c_str(), CZipArchive::zipCreate);
        enginewrite::addEntries(archive, {{"f/", ""}, {"f/a", "old a"}, {"f/b", "b"}});
        // As a save does: the entry at the node's index has its name.
        const CZipFileHeader* existing = archive.GetFileInfo(1);
        ASSERT_NE(existing, nullptr);
        // The header gives the name with a backslash, and the comparison ignores case, so "F\A"
        // matches the entry written as "f/a".
        EXPECT_EQ(existing->GetFileName(true).CompareNoCase(L"F\\A"), 0);
        // The last value is the index of the entry to replace, 1 for "f/a"; the -1 before it
        // leaves the compression level at its default.
        enginewrite::addEntries(archive, {{"f/a", "new a", -1, 1}});
        // Still three: an entry that was added rather than replaced would make four. The read
        // below also finds the new data in the old position.
        EXPECT_EQ(archive.GetCount(), 3u);
        archive.Close();
    }
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(path.c_str(), CZipArchive::zipOpenReadOnly);
    expectSameEntries(enginewrite::readEntries(archive), {{"f/", ""}, {"f/a", "new a"}, {"f/b", "b"}});
}

TEST(Archive, EntryLookupOutsideTheRangeGivesNull)
{
    // Declared before the archive, so it outlives it: the archive is still open on this file when
    // the test ends.
    CZipMemFile memory(Velk::OS::defaultEnv());
    CZipArchive archive(Velk::OS::defaultEnv());
    // An archive that was never opened answers as an empty one and raises nothing.
    EXPECT_EQ(archive.GetCount(), 0u);
    EXPECT_EQ(archive.GetFileInfo(0), nullptr);
    archive.Open(memory, CZipArchive::zipCreate);
    enginewrite::addEntries(archive, {{"x", "x"}});
    EXPECT_NE(archive.GetFileInfo(0), nullptr);
    // With one entry, 0 is the only valid index and 1 is the first one past the end.
    EXPECT_EQ(archive.GetFileInfo(1), nullptr);
    EXPECT_EQ(archive.GetFileInfo(0xFFFF), nullptr);
    EXPECT_EQ(archive.GetFileInfo(ZIP_FILE_INDEX_UNSPECIFIED), nullptr);
    archive.Close();

    // The same object is opened again after Close, and the lookups must hold for an archive being
    // read as they did for one being written.
    archive.Open(memory, CZipArchive::zipOpenReadOnly);
    EXPECT_NE(archive.GetFileInfo(0), nullptr);
    EXPECT_EQ(archive.GetFileInfo(ZIP_FILE_INDEX_UNSPECIFIED), nullptr);
}

TEST(Archive, ExtractRewindsOnlyWhenAsked)
{
    CZipMemFile memory(Velk::OS::defaultEnv());
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(memory, CZipArchive::zipCreate);
        enginewrite::addEntries(archive, {{"data", "0123456789"}});
        archive.Close();
    }
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(memory, CZipArchive::zipOpenReadOnly);
    CZipMemFile rewound(Velk::OS::defaultEnv());
    archive.ExtractFile(0, rewound, true);
    // With true the target is ready to be read from its start; with false, below, its position
    // stays after the ten bytes just written, where more could be appended.
    EXPECT_EQ(rewound.GetPosition(), 0u);
    EXPECT_EQ(rewound.GetLength(), 10u);
    CZipMemFile left(Velk::OS::defaultEnv());
    archive.ExtractFile(0, left, false);
    EXPECT_EQ(left.GetPosition(), 10u);
}

TEST(Archive, CreatingOverAnExistingMemoryFileStartsEmpty)
{
    CZipMemFile memory(Velk::OS::defaultEnv());
    // The write leaves the position at 31 as well as the old bytes, so creating an archive must
    // depend on neither.
    memory.Write("stale bytes that are no archive", 31);
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(memory, CZipArchive::zipCreate);
        enginewrite::addEntries(archive, {{"fresh", "fresh"}});
        archive.Close();
    }
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(memory, CZipArchive::zipOpenReadOnly);
    expectSameEntries(enginewrite::readEntries(archive), {{"fresh", "fresh"}});
}

// A request made in a state that does not allow it.
struct MisuseCase
{
    const char* name;
    int mode; // how the archive is open; 0 for closed
    // Receives the archive in the state `mode` asks for, and the memory file that holds a finished
    // archive with one entry.
    std::function<void(CZipArchive&, CZipMemFile&)> request;
};

class ArchiveMisuse : public ::testing::TestWithParam<MisuseCase>
{
};

// Brings an archive into the state of the case, makes the request and expects a CZipException with
// the invalid argument cause. Any other exception type leaves the test and fails it.
TEST_P(ArchiveMisuse, RaisesInvalidArgument)
{
    const MisuseCase& c = GetParam();
    CZipMemFile memory(Velk::OS::defaultEnv());
    {
        CZipArchive writer(Velk::OS::defaultEnv());
        writer.Open(memory, CZipArchive::zipCreate);
        enginewrite::addEntries(writer, {{"entry", "data"}});
        writer.Close();
    }
    // Cases that create use this separate file, because creating on `memory` would discard the
    // archive the request may need.
    CZipMemFile fresh(Velk::OS::defaultEnv());
    CZipArchive archive(Velk::OS::defaultEnv());
    if (c.mode == CZipArchive::zipCreate)
        archive.Open(fresh, CZipArchive::zipCreate);
    else if (c.mode != 0)
        archive.Open(memory, c.mode);
    try {
        c.request(archive, memory);
        // Reached only if the request was accepted. FAIL returns from the test, so it does not end
        // up in the handler below.
        FAIL() << "accepted";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), CZipException::eInvalidArgument) << e.what();
    }
}

// Asks for entry 0. It must be refused while an archive is being created, and also when none is
// open.
void extractFirst(CZipArchive& archive, CZipMemFile&)
{
    CZipMemFile target(Velk::OS::defaultEnv());
    archive.ExtractFile(0, target);
}

// The content is empty, so what gets refused is adding at this moment, not the data.
void addFile(CZipArchive& archive, CZipMemFile&)
{
    CZipMemFile content(Velk::OS::defaultEnv());
    CZipAddNewFileInfo info(content, L"new");
    archive.AddNewFile(info);
}

// The trailing backslash makes the entry a folder. It is left open, and until it is closed no
// other entry may be begun, which the cases with two requests rely on.
void openFolder(CZipArchive& archive, CZipMemFile&)
{
    CZipFileHeader header;
    header.SetFileName(L"folder\\");
    archive.OpenNewFile(header);
}

// The mode of each case sets the state and the function makes the request. The cases with mode 0
// start from a closed archive, so in those that call Open the fault lies in the mode or the path,
// not in an archive already open.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveMisuse,
    ::testing::Values(
        MisuseCase{"extractFromNewArchive", CZipArchive::zipCreate, extractFirst},
        MisuseCase{"extractFromClosedArchive", 0, extractFirst},
        MisuseCase{"extractPastTheEntries", CZipArchive::zipOpenReadOnly,
                   [](CZipArchive& a, CZipMemFile&) {
                       CZipMemFile target(Velk::OS::defaultEnv());
                       // The archive holds one entry, so index 1 is just past the last.
                       a.ExtractFile(1, target);
                   }},
        MisuseCase{"addToOpenedArchive", CZipArchive::zipOpen, addFile},
        MisuseCase{"addToClosedArchive", 0, addFile},
        MisuseCase{"folderInOpenedArchive", CZipArchive::zipOpenReadOnly, openFolder},
        MisuseCase{"addWhileAFolderIsOpen", CZipArchive::zipCreate,
                   [](CZipArchive& a, CZipMemFile& m) {
                       // This first step is allowed, as AnEntryLeftOpenIsWrittenOnClose shows; the
                       // one after it is the misuse.
                       openFolder(a, m);
                       addFile(a, m);
                   }},
        MisuseCase{"twoOpenFolders", CZipArchive::zipCreate,
                   [](CZipArchive& a, CZipMemFile& m) {
                       openFolder(a, m);
                       openFolder(a, m);
                   }},
        MisuseCase{"closeFolderNeverOpened", CZipArchive::zipCreate,
                   [](CZipArchive& a, CZipMemFile&) { a.CloseNewFile(false); }},
        MisuseCase{"folderFromDiskFile", CZipArchive::zipCreate,
                   [](CZipArchive& a, CZipMemFile&) {
                       CZipFileHeader header;
                       header.SetFileName(L"f\\");
                       // The third argument names a file on disk to take the data from, which a
                       // folder entry cannot have.
                       a.OpenNewFile(header, 0, L"/tmp");
                   }},
        MisuseCase{"openWhileOpen", CZipArchive::zipOpenReadOnly,
                   [](CZipArchive& a, CZipMemFile& m) { a.Open(m, CZipArchive::zipOpenReadOnly); }},
        MisuseCase{"openPathWhileOpen", CZipArchive::zipCreate,
                   [](CZipArchive& a, CZipMemFile&) { a.Open(L"/tmp/never.zip", CZipArchive::zipCreate); }},
        MisuseCase{"unknownMode", 0, [](CZipArchive& a, CZipMemFile& m) { a.Open(m, 2); }},
        MisuseCase{"unknownModeOnPath", 0, [](CZipArchive& a, CZipMemFile&) { a.Open(L"/tmp/never.zip", 7); }},
        MisuseCase{"emptyPath", 0, [](CZipArchive& a, CZipMemFile&) { a.Open(L"", CZipArchive::zipCreate); }}),
    enginewrite::CaseName());

TEST(Archive, AnEntryLeftOpenIsWrittenOnClose)
{
    CZipMemFile memory(Velk::OS::defaultEnv());
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(memory, CZipArchive::zipCreate);
        CZipFileHeader header;
        header.SetFileName(L"left\\open\\");
        archive.OpenNewFile(header);
        // Close finishes the entry that is still open before it writes the central directory;
        // otherwise the folder would be lost. It reads back with forward slashes and no data.
        archive.Close();
    }
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(memory, CZipArchive::zipOpenReadOnly);
    expectSameEntries(enginewrite::readEntries(archive), {{"left/open/", ""}});
}

// An unsupported system is refused through the return value, unlike the misuse cases, which raise.
TEST(Archive, SystemCompatibilityIsUnixOnly)
{
    CZipArchive archive(Velk::OS::defaultEnv());
    EXPECT_TRUE(archive.SetSystemCompatibility(CZipArchive::zipUnix));
    EXPECT_FALSE(archive.SetSystemCompatibility(0)); // MS-DOS
}

struct ProbeCase
{
    const char* name;
    const char* file;    // in the scratch directory; "" for the directory itself
    const char* content; // null: not created; "zip": a written archive
    bool expected;
};

class ArchiveProbe : public ::testing::TestWithParam<ProbeCase>
{
};

TEST_P(ArchiveProbe, IsZipArchive)
{
    const ProbeCase& c = GetParam();
    velk_test::TempDir dir;
    const std::string path = *c.file ? dir.file(c.file) : dir.path();
    if (c.content != nullptr) {
        const std::string zip = "zip";
        // `zip` is a std::string so that the comparison looks at the characters; two plain
        // pointers would compare addresses. Other content is written as it stands.
        velk_test::writeFileBytes(path, c.content == zip ? enginewrite::writeArchive({{"a", "a"}}) : c.content);
    }
    // The probe takes only a path and answers false for a missing file or a directory instead of
    // raising.
    EXPECT_EQ(CZipArchive::IsZipArchive(Velk::OS::defaultEnv(), velk_test::widen(path).c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveProbe,
                         ::testing::Values(ProbeCase{"archive", "a.zip", "zip", true},
                                           ProbeCase{"missing", "none.zip", nullptr, false},
                                           ProbeCase{"emptyFile", "empty.zip", "", false},
                                           ProbeCase{"text", "text.zip", "just some text", false},
                                           ProbeCase{"directory", "", nullptr, false}),
                         enginewrite::CaseName());

} // namespace
