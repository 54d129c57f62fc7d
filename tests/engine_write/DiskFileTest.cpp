// The disk file: opening modes, whole reads and writes, 64-bit offsets.
#include "engine/facade/ZipFile.h"
#include "platform/os/Env.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using velk_test::readFileBytes;
using velk_test::TempDir;
using velk_test::writeFileBytes;

constexpr unsigned int kRead = CZipFile::modeRead;
constexpr unsigned int kCreateWrite = CZipFile::modeCreate | CZipFile::modeWrite; // 0x1001

// Builds test bytes in which a shifted or repeated block shows up. 131 is odd, so the product
// alone would repeat every 256 bytes; adding `i / 251` breaks that period. Byte 0 is 0 but byte
// 256 is 1, and byte 65536 is 5, so data misplaced by one of these round distances does not
// compare equal.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// One way of opening that must fail. The flags go to the constructor unchanged, and the name
// becomes the suffix of the generated test.
struct OpenFailureCase
{
    const char* name;
    const char* file; // inside the scratch directory; "" for the directory itself
    unsigned int flags;
    // When true, the path is filled with "present" before the open, and the same text must still
    // be there after the failure.
    bool prepareExisting;
};

class DiskFileOpenFailure : public ::testing::TestWithParam<OpenFailureCase>
{
};

// The constructor itself must raise, so no half-open object exists to be tested. The exception has
// to carry the file-error cause and the full narrow path, which lets a caller tell which file was
// meant.
TEST_P(DiskFileOpenFailure, RaisesWithThePath)
{
    const OpenFailureCase& c = GetParam();
    TempDir dir;
    // Looks at the first character only: an empty `file` selects the scratch directory itself,
    // since nothing may be appended to its path.
    const std::string path = *c.file ? dir.file(c.file) : dir.path();
    if (c.prepareExisting)
        writeFileBytes(path, "present");
    try {
        CZipFile file(Velk::OS::defaultEnv(), velk_test::widen(path).c_str(), c.flags);
        // Reached only when the open succeeded; without it a constructor that raises nothing would
        // let the test pass.
        FAIL() << "opened " << path;
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), CZipException::eFileError);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    if (c.prepareExisting) {
        // A refused exclusive creation must fail before truncating anything, so the earlier
        // content is compared as well.
        EXPECT_EQ(readFileBytes(path), "present");
    }
}

// Update mode carries no create flag, so an absent file is an error and not a new empty file.
// Creation makes the file but not its missing parent folders. The directory case matters because a
// POSIX `open` for reading succeeds on a directory, so that call's result alone does not reject
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, DiskFileOpenFailure,
    ::testing::Values(OpenFailureCase{"missingForReading", "absent.zip", kRead, false},
                      OpenFailureCase{"missingForUpdate", "absent.zip", CZipFile::modeReadWrite, false},
                      OpenFailureCase{"missingFolder", "no/such/folder.zip", kCreateWrite, false},
                      OpenFailureCase{"directoryForReading", "", kRead, false},
                      OpenFailureCase{"exclusiveOverExisting", "taken.zip",
                                      CZipFile::modeCreateExclusive | CZipFile::modeWrite, true}),
    enginewrite::CaseName());

// The old content is 5000 bytes and the new only 3000, so a create that failed to truncate would
// leave 2000 bytes of 'x' behind the pattern and break the comparison. The two writes of 1000 and
// 2000 bytes also show that the second one continues where the first ended.
TEST(DiskFile, CreateWritesAndTruncatesAndReadsBack)
{
    TempDir dir;
    const std::wstring path = dir.wideFile("data.bin");
    writeFileBytes(dir.file("data.bin"), std::string(5000, 'x'));
    const std::string bytes = pattern(3000);
    {
        CZipFile file(Velk::OS::defaultEnv(), path.c_str(), kCreateWrite); // empties the old content
        EXPECT_EQ(file.GetLength(), 0u);
        file.Write(bytes.data(), 1000);
        file.Write(bytes.data() + 1000, 2000);
        EXPECT_EQ(file.GetPosition(), 3000u);
        EXPECT_EQ(file.GetLength(), 3000u);
    }
    EXPECT_EQ(readFileBytes(dir.file("data.bin")), bytes);

    CZipFile file(Velk::OS::defaultEnv(), path.c_str(), kRead);
    // Larger than the file, so the second read can ask for more than is left: after 1 byte, 3999
    // are requested and 2999 remain.
    std::string back(4000, '\0');
    EXPECT_EQ(file.Read(back.data(), 1), 1u);
    EXPECT_EQ(file.Read(back.data() + 1, 3999), 2999u); // short at the end
    EXPECT_EQ(back.substr(0, 3000), bytes);
    // At the end of the file a read returns zero and does not raise, unlike `ReadAt`, which treats
    // a short result as an error.
    EXPECT_EQ(file.Read(back.data(), 10), 0u);
    EXPECT_THROW(file.Write("no", 2), CZipException); // opened for reading only
}

// Seeking 3 back from the end of 10 bytes gives offset 7, so the write turns the content into
// "0123456abc" without lengthening it. The read at offset 2 uses the same open file after that
// write, and cutting to 8 bytes leaves "0123456a".
TEST(DiskFile, ReadWriteModeKeepsTheContent)
{
    TempDir dir;
    writeFileBytes(dir.file("rw.bin"), "0123456789");
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("rw.bin").c_str(), CZipFile::modeReadWrite);
    EXPECT_EQ(file.GetLength(), 10u);
    file.Seek(-3, CZipAbstractFile::end);
    file.Write("abc", 3);
    file.Seek(2, CZipAbstractFile::begin);
    char two[2] = {};
    EXPECT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "23");
    file.SetLength(8);
    file.Close();
    EXPECT_THROW(file.GetLength(), CZipException); // closed
    EXPECT_EQ(readFileBytes(dir.file("rw.bin")), "0123456a");
}

TEST(DiskFile, ExclusiveCreationIsPrivateToTheOwner)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no POSIX permission bits; they take the folder's access control list";
#else
    TempDir dir;
    // The file stays open while its mode is read, so the permissions must already be right before
    // any close.
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("private.tmp").c_str(),
        CZipFile::modeCreateExclusive | CZipFile::modeWrite);
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("private.tmp").c_str(), &status), 0);
    // The mask drops the file-type bits and keeps the permission bits with setuid, setgid and
    // sticky. Exactly 0600 means group and others have no access.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
}

// `ReadAt` takes its own offset and must leave the sequential position alone: it stays at 1 after
// bytes 6 to 9 were read, a range that ends exactly at the file's end.
TEST(DiskFile, ReadAtIsPositionalAndRaisesWhenShort)
{
    TempDir dir;
    writeFileBytes(dir.file("at.bin"), "abcdefghij");
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("at.bin").c_str(), kRead);
    file.Seek(1, CZipAbstractFile::begin);
    char buffer[4] = {};
    file.ReadAt(6, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "ghij");
    EXPECT_EQ(file.GetPosition(), 1u);
    // Only 2 of the 4 bytes exist from offset 8, and a partial result has to raise because the
    // call returns no count here to check.
    EXPECT_THROW(file.ReadAt(8, buffer, 4), CZipException);
    // The offset is 2^64 - 2, so adding the length of 4 in 64 bits wraps round to 2. A bounds
    // check written as that sum would take the range for one inside the 10-byte file.
    EXPECT_THROW(file.ReadAt(~std::uint64_t{0} - 1, buffer, 4), CZipException);
}

// From position 2, moving by -3 would land on -1. The second call has a harmless distance but an
// origin of 9, which is refused too. Neither failure may move the position, so a caller that
// catches the exception can go on from 2.
TEST(DiskFile, SeekBeforeTheStartRaisesAndKeepsThePosition)
{
    TempDir dir;
    writeFileBytes(dir.file("seek.bin"), "abc");
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("seek.bin").c_str(), kRead);
    file.Seek(2, CZipAbstractFile::begin);
    EXPECT_THROW(file.Seek(-3, CZipAbstractFile::current), CZipException);
    EXPECT_THROW(file.Seek(0, 9), CZipException);
    EXPECT_EQ(file.GetPosition(), 2u);
}

TEST(DiskFile, SixtyFourBitLengthsAndOffsetsOnASparseFile)
{
    TempDir dir;
    // Equals 5368709127. Cut to 32 bits it would become 1073741831, so a length or offset narrowed
    // anywhere on the way gives a plainly different value.
    const std::uint64_t far = (std::uint64_t{5} << 30) + 7; // past 4 GiB
    {
        CZipFile file(
            Velk::OS::defaultEnv(), dir.wideFile("sparse.bin").c_str(), kCreateWrite | CZipFile::modeReadWrite);
        // Lengthens the file without writing data; where the file system supports sparse files,
        // the gap takes almost no disk space.
        file.SetLength(far);
        EXPECT_EQ(file.GetLength(), far);
        EXPECT_EQ(file.Seek(static_cast<std::int64_t>(far), CZipAbstractFile::begin), far);
        file.Write("tail", 4);
        EXPECT_EQ(file.GetLength(), far + 4);
        EXPECT_EQ(file.GetPosition(), far + 4);
    }
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("sparse.bin").c_str(), kRead);
    EXPECT_EQ(file.GetLength(), far + 4);
    char tail[4] = {};
    file.ReadAt(far, tail, 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
    // Filled with ones so that the zeros compared below must have come from the file's unwritten
    // range.
    char hole[3] = {1, 1, 1};
    file.ReadAt(far - 3, hole, 3);
    EXPECT_EQ(std::string(hole, 3), std::string(3, '\0'));
    // The returned value is the new absolute position: far + 4 bytes of length, less 4.
    EXPECT_EQ(file.Seek(-4, CZipAbstractFile::end), far);
}

// One call must move all 9437184 bytes, even if the system transfers less at a time, so reading
// and writing have to go on until the whole amount is done.
TEST(DiskFile, LargeTransfersMoveTheWholeAmount)
{
    TempDir dir;
    const std::string bytes = pattern(9 << 20); // several kernel-sized pieces
    {
        CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("big.bin").c_str(), kCreateWrite);
        file.Write(bytes.data(), bytes.size());
    }
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("big.bin").c_str(), kRead);
    std::string back(bytes.size(), '\0');
    EXPECT_EQ(file.Read(back.data(), back.size()), bytes.size());
    // Compared inside `EXPECT_TRUE` so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(back == bytes);
    std::string window(1 << 20, '\0');
    // The sequential read has left the position at the end, so this window from the middle also
    // depends on the offset being taken from the argument.
    file.ReadAt(3 << 20, window.data(), window.size());
    EXPECT_TRUE(window == bytes.substr(3 << 20, 1 << 20));
}

TEST(DiskFile, NonAsciiPathsAreUtf8OnDisk)
{
    TempDir dir;
    const std::string utf8Name = "d\xC3\xA9j\xC3\xA0-\xF0\x9F\x93\xA6.bin"; // déjà-📦
    {
        CZipFile file(Velk::OS::defaultEnv(), dir.wideFile(utf8Name).c_str(), kCreateWrite);
        file.Write("ok", 2);
    }
    // The file was created through a wide path and is looked up here by the narrow one, so it is
    // found only if the wide name was converted to these very UTF-8 bytes.
    EXPECT_EQ(readFileBytes(dir.file(utf8Name)), "ok");
}

TEST(DiskFile, AnInjectedWriteFailureFiresOnceAtTheChosenCallWithTheSystemsMessage)
{
    TempDir dir;
    {
        // Declared before the file that uses it, so it is destroyed after that file.
        velk_test::FaultInjectingEnv env;
        CZipFile file(env, dir.wideFile("fail.bin").c_str(), kCreateWrite);
        // The count starts at zero: "a" is write 0, "b" is write 1, and "c" is write 2, which
        // fails.
        env.failWrite(2);
        file.Write("a", 1);
        file.Write("b", 1);
        try {
            file.Write("c", 1);
            FAIL() << "the injected failure did not fire";
        } catch (const CZipException& e) {
            EXPECT_EQ(e.GetCause(), CZipException::eFileError);
            EXPECT_EQ(std::string(e.what()),
                      dir.file("fail.bin") + ": " + std::make_error_code(std::errc::io_error).message());
        }
        file.Write("d", 1); // it fires once
        file.Close();
        // The failed write left no byte and did not advance the file, so "d" lands directly after
        // "b".
        EXPECT_EQ(readFileBytes(dir.file("fail.bin")), "abd");
    }
}

// The fault is armed for the first write before either file is opened. The default environment's
// write comes first and must not use it up; then the first write through `env` fails and the next
// succeeds.
TEST(DiskFile, OnlyFilesOpenedThroughAFaultingEnvironmentSeeItsFaults)
{
    TempDir dir;
    velk_test::FaultInjectingEnv env;
    env.failWrite(0);
    CZipFile platform(Velk::OS::defaultEnv(), dir.wideFile("platform.bin").c_str(), kCreateWrite);
    EXPECT_NO_THROW(platform.Write("x", 1)); // not counted by `env` either
    CZipFile faulting(env, dir.wideFile("faulting.bin").c_str(), kCreateWrite);
    EXPECT_THROW(faulting.Write("y", 1), CZipException);
    EXPECT_NO_THROW(faulting.Write("z", 1));
}

// The file keeps its path after closing, because the message still has to name it. Every operation
// tried raises except a second `Close`, which must do nothing, so explicit closing can be
// repeated.
TEST(DiskFile, OperationsOnAClosedFileRaiseNamingThePath)
{
    TempDir dir;
    CZipFile file(Velk::OS::defaultEnv(), dir.wideFile("closed.bin").c_str(), kCreateWrite);
    file.Close();
    try {
        file.GetPosition();
        FAIL() << "a closed file gave its position";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), CZipException::eFileError);
        EXPECT_EQ(std::string(e.what()), dir.file("closed.bin") + ": not open");
    }
    char byte = 0;
    EXPECT_THROW(file.Read(&byte, 1), CZipException);
    EXPECT_THROW(file.Write(&byte, 1), CZipException);
    EXPECT_THROW(file.GetLength(), CZipException);
    EXPECT_NO_THROW(file.Close());
}

} // namespace
