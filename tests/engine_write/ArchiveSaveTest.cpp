// Creating an archive on a path: the old file survives every failure, no
// temporary file is left behind, permissions are kept, and targets that are
// no regular file are written in place.
#include "engine/facade/ZipArchive.h"
#include "platform/os/Env.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/engine_write/WrittenArchive.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginewrite::EntrySpec;

// Besides a folder and a text, this holds 300000 bytes that do not shrink when compressed, so a
// saved archive is well above the 64 KiB limit that AFileSizeLimitFailsTheSaveCleanly sets.
const std::vector<EntrySpec> kNewContent = {
    {"folder/", ""},
    {"folder/noise.bin", enginewrite::incompressibleBytes(300000)},
    {"text.txt", enginewrite::compressibleBytes(100000)},
};

std::vector<std::string> directoryListing(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets the tests compare against fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t permissionsOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type bits and keeps the permission bits with set-user-ID,
    // set-group-ID and sticky.
    return status.st_mode & 07777;
}

// Runs one whole save. Exceptions pass through to the caller, and the archive is then destroyed
// without a completed Close, which is the path the failure tests look at.
void saveNewContent(const std::wstring& path)
{
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(path.c_str(), CZipArchive::zipCreate);
    enginewrite::addEntries(archive, kNewContent);
    archive.Close();
}

// A scratch directory holding an old archive at "target.zip".
class ArchiveSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old archive has exactly one entry; OpeningForUpdateNeedsWriteAccess counts on that
        // number.
        m_oldBytes = enginewrite::writeArchive({{"old.txt", "the old archive"}});
        velk_test::writeFileBytes(target(), m_oldBytes);
    }

    std::string target() const { return m_dir.file("target.zip"); }
    std::wstring wideTarget() const { return m_dir.wideFile("target.zip"); }

    // Compares the content and the full listing, so a leftover temporary file fails it as surely
    // as a changed target. The bytes are compared inside EXPECT_TRUE so that a failure does not
    // print whole archives.
    void expectOldArchiveIntact() const
    {
        EXPECT_TRUE(velk_test::readFileBytes(target()) == m_oldBytes);
        EXPECT_EQ(directoryListing(m_dir.path()), std::vector<std::string>{"target.zip"});
    }

    velk_test::TempDir m_dir;
    std::string m_oldBytes;
};

TEST_F(ArchiveSave, ReplacesTheTargetWithNothingLeftBeside)
{
    saveNewContent(wideTarget());
    EXPECT_EQ(directoryListing(m_dir.path()), std::vector<std::string>{"target.zip"});
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(wideTarget().c_str(), CZipArchive::zipOpenReadOnly);
    EXPECT_EQ(enginewrite::readEntries(archive).size(), kNewContent.size());
}

TEST_F(ArchiveSave, TheTargetIsUntouchedUntilClose)
{
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(wideTarget().c_str(), CZipArchive::zipCreate);
    enginewrite::addEntries(archive, kNewContent);
    EXPECT_TRUE(velk_test::readFileBytes(target()) == m_oldBytes);
    // Counting two names shows that the new content is collected beside the target, in the same
    // directory, until Close.
    EXPECT_EQ(directoryListing(m_dir.path()).size(), 2u); // the target and the temporary file
    archive.Close();
    EXPECT_FALSE(velk_test::readFileBytes(target()) == m_oldBytes);
}

TEST_F(ArchiveSave, AbandoningKeepsTheOldFile)
{
    {
        CZipArchive archive(Velk::OS::defaultEnv());
        archive.Open(wideTarget().c_str(), CZipArchive::zipCreate);
        enginewrite::addEntries(archive, kNewContent);
        // A first argument of 1 gives the archive up: it ends closed and returns an empty path,
        // while the target stays as it was. ArchiveRoundTrip shows the other outcome, where 0
        // returns the path written.
        EXPECT_EQ(archive.Close(1, false).GetLength(), 0u);
        EXPECT_TRUE(archive.IsClosed());
    }
    expectOldArchiveIntact();
    {
        CZipArchive archive(Velk::OS::defaultEnv()); // destroyed without Close
        archive.Open(wideTarget().c_str(), CZipArchive::zipCreate);
        enginewrite::addEntries(archive, kNewContent);
    }
    expectOldArchiveIntact();
}

// Many small entries around one larger than a piece of output (4 MiB): the
// small ones are gathered and written together, the large one goes to the
// file by itself.
std::vector<EntrySpec> piecedContent()
{
    // Makes 1000 + 1 + 1000 = 2001 entries. The large one is 5 MiB of bytes that do not compress,
    // so it stays above the 4 MiB piece size after compression as well.
    std::vector<EntrySpec> entries;
    for (int i = 0; i < 1000; ++i)
        entries.push_back({"before/" + std::to_string(i) + ".txt", "entry " + std::to_string(i)});
    entries.push_back({"large.bin", enginewrite::incompressibleBytes(5u << 20)});
    for (int i = 0; i < 1000; ++i)
        entries.push_back({"after/" + std::to_string(i) + ".txt", "entry " + std::to_string(i)});
    return entries;
}

TEST_F(ArchiveSave, AWriteFailingAtAnyCallFailsTheSaveAndLeavesTheOldFileByteForByte)
{
    const std::vector<EntrySpec> content = piecedContent();
    const std::error_code injected = std::make_error_code(std::errc::no_space_on_device);
    std::uint64_t failures = 0;
    // Each pass saves the same content through a new environment in which the write numbered
    // `step` fails. The loop ends at the first save with no such write: steps 0, 1 and 2 fail,
    // step 3 goes through and breaks out, leaving `failures` at 3.
    for (std::uint64_t step = 0;; ++step) {
        // Bounds the loop, which would otherwise run forever if saves kept failing for a reason
        // other than the injected one.
        ASSERT_LT(step, 100u) << "a save that never gets through";
        velk_test::FaultInjectingEnv env;
        env.failWrite(step, injected);
        try {
            // The failure may raise from the entry whose bytes filled the
            // piece, from a later one or from Close.
            CZipArchive archive(env);
            archive.Open(wideTarget().c_str(), CZipArchive::zipCreate);
            enginewrite::addEntries(archive, content);
            archive.Close();
            break;
        } catch (const CZipException& e) {
            // Reported as the system's own failure, with the target's name.
            EXPECT_EQ(e.GetCause(), CZipException::eFileError) << "write " << step;
            // Both the system's message and the target's path must be in the text, since a user
            // who sees only one could not tell what went wrong or where.
            EXPECT_NE(std::string(e.what()).find(injected.message()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(target()), std::string::npos) << e.what();
        }
        // Reached only after a failure, because a successful save breaks out above. The archive
        // has been destroyed by then, so any cleanup left to its destructor has already run.
        ++failures;
        expectOldArchiveIntact();
    }
    // One write for the small entries before the large one, one for the
    // large one's data, one for the rest with the central directory.
    EXPECT_EQ(failures, 3u);
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(wideTarget().c_str(), CZipArchive::zipOpenReadOnly);
    // The last pass did replace the target; reading it back shows that splitting the output into
    // pieces lost or reordered nothing.
    const std::vector<enginewrite::ReadEntry> written = enginewrite::readEntries(archive);
    ASSERT_EQ(written.size(), content.size());
    for (std::size_t i = 0; i < content.size(); ++i)
        EXPECT_TRUE(written[i].data == content[i].data) << content[i].name;
}

TEST_F(ArchiveSave, AFileSizeLimitFailsTheSaveCleanly)
{
    // In a child, so that the limit and the ignored signal stay there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the
        // write fail with an error the archive can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 << 10 is 65536 bytes, which the 300000 incompressible bytes must exceed.
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Stays 1 if the save returns normally. The child leaves through _exit, so it runs neither
        // the fixture's destructors nor the test runner's remaining work a second time.
        int status = 1;
        try {
            saveNewContent(wideTarget());
        } catch (const CZipException& e) {
            status = e.GetCause() == CZipException::eFileError ? 0 : 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case there would be no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: another failure";
    expectOldArchiveIntact();
}

TEST_F(ArchiveSave, KeepsTheTargetsPermissionBits)
{
    // Two different modes are tried, so a save that gave every file the same fixed permissions
    // could not pass both.
    ASSERT_EQ(::chmod(target().c_str(), 0640), 0);
    saveNewContent(wideTarget());
    EXPECT_EQ(permissionsOf(target()), 0640u);
    ASSERT_EQ(::chmod(target().c_str(), 0604), 0);
    saveNewContent(wideTarget());
    EXPECT_EQ(permissionsOf(target()), 0604u);
}

TEST_F(ArchiveSave, ANewTargetGetsTheUsualPermissions)
{
    // A new file asks for 0666, and a mask of 027 leaves 0640. The mask belongs to the whole
    // process, so it is put back before anything is checked.
    const mode_t previous = ::umask(027);
    saveNewContent(m_dir.wideFile("new.zip"));
    ::umask(previous);
    EXPECT_EQ(permissionsOf(m_dir.file("new.zip")), 0640u);
}

TEST_F(ArchiveSave, ThroughASymbolicLinkTheLinkedFileIsReplaced)
{
    const std::string link = m_dir.file("link.zip");
    // The link's content is relative and is resolved from the link's own directory, so it names
    // the old archive.
    ASSERT_EQ(::symlink("target.zip", link.c_str()), 0);
    saveNewContent(velk_test::widen(link));
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report a regular file even where
    // the link had survived.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_FALSE(velk_test::readFileBytes(target()) == m_oldBytes);
    EXPECT_EQ(directoryListing(m_dir.path()), (std::vector<std::string>{"link.zip", "target.zip"}));
}

TEST_F(ArchiveSave, AMissingFolderFailsWithoutLeavingAnything)
{
    EXPECT_THROW(saveNewContent(m_dir.wideFile("no/such/folder/new.zip")), CZipException);
    // The listing would also show a folder named "no" if the save had begun to create the missing
    // path.
    expectOldArchiveIntact();
}

TEST_F(ArchiveSave, ADirectoryIsNoTarget)
{
    EXPECT_THROW(saveNewContent(m_dir.widePath()), CZipException);
    expectOldArchiveIntact();
}

TEST(ArchiveSaveInPlace, ADeviceIsWrittenInPlace)
{
    // Replacing the path by renaming a finished file over it would turn the device into a regular
    // file, which the check for a character device would catch.
    saveNewContent(L"/dev/null");
    struct stat status {};
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(ArchiveSaveInPlace, APipeReceivesTheWholeArchive)
{
    velk_test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader has to start first: opening a pipe for writing blocks until the other end is
    // opened, so saving first on this thread would hang.
    std::thread reader([&] { received = velk_test::readFileBytes(fifo); });
    saveNewContent(velk_test::widen(fifo));
    // The join also makes `received` ready for use here, as the thread writes it without a lock.
    reader.join();

    const std::string copy = dir.file("received.zip");
    velk_test::writeFileBytes(copy, received);
    // A pipe cannot seek, so the archive must be complete as written from front to back. Python's
    // reader then checks it independently of the engine.
    const enginewrite::PythonListing listing = enginewrite::listWithPython(copy);
    EXPECT_TRUE(listing.testzipOk);
    ASSERT_EQ(listing.entries.size(), kNewContent.size());
    for (std::size_t i = 0; i < kNewContent.size(); ++i) {
        EXPECT_EQ(listing.entries[i].name, kNewContent[i].name);
        EXPECT_EQ(listing.entries[i].contentCrc, enginewrite::crc32Of(kNewContent[i].data));
    }
    EXPECT_EQ(directoryListing(dir.path()), (std::vector<std::string>{"pipe", "received.zip"}));
}

TEST_F(ArchiveSave, OpeningForUpdateNeedsWriteAccess)
{
    ASSERT_EQ(::chmod(target().c_str(), 0444), 0);
    // Other users need to search the directory; without that, the child could not even open the
    // archive read-only.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    // In a child without privileges, for whom the permission bits count.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root passes permission checks regardless of the mode bits, so a root run switches to an
        // unprivileged user first. Any other user already counts as one.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(3);
        // 0 remains only if opening for update throws and the read-only open then finds the one
        // old entry. A failed read-only open sets 2, even over an earlier 1.
        int status = 0;
        try {
            CZipArchive archive(Velk::OS::defaultEnv());
            archive.Open(wideTarget().c_str(), CZipArchive::zipOpen);
            status = 1;
        } catch (const CZipException&) {
        }
        try {
            CZipArchive archive(Velk::OS::defaultEnv());
            archive.Open(wideTarget().c_str(), CZipArchive::zipOpenReadOnly);
            if (archive.GetCount() != 1)
                status = 2;
        } catch (const CZipException&) {
            status = 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened for update, 2: read-only open failed, 3: no unprivileged user";
}

} // namespace
