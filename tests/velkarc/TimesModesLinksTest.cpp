// Times, modes and symbolic links: create and add record each file's
// modification time and mode, as Python's zipfile and Info-ZIP's zipinfo
// read them; extract restores them (never set-user-ID or set-group-ID);
// edits leave every other entry as it was; links are followed by default
// and stored, listed and restored as links when asked.
#include "tests/velkarc/ToolRunner.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

// 2001-02-03 04:05:06 UTC, an even second as DOS times need.
constexpr std::time_t kOldTime = 981173106;

// Each entry as Python sees it: "name mode(octal) posix-mtime", one a
// line, the time taken from the extended-timestamp field when there is one.
const char* const kEntriesScript =
    "import sys, zipfile, struct\n"
    "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
    "    t, x = None, i.extra\n"
    "    while len(x) >= 4:\n"
    "        tag, size = struct.unpack('<HH', x[:4])\n"
    "        if tag == 0x5455 and size >= 5 and x[4] & 1:\n"
    "            t = struct.unpack('<i', x[5:9])[0]\n"
    "        x = x[4 + size:]\n"
    "    print(i.filename, oct(i.external_attr >> 16), t)\n";

void setTimeAndMode(const std::string& file, mode_t mode)
{
    ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
    const struct utimbuf times = {kOldTime, kOldTime};
    ASSERT_EQ(::utime(file.c_str(), &times), 0) << file;
}

class VelkarcMetadata : public VelkarcTest
{
protected:
    VelkarcMetadata()
    {
        fs::create_directories(path("tree/bin"));
        velk_test::writeFileBytes(path("tree/bin/run.sh"), "#!/bin/sh\necho run\n");
        velk_test::writeFileBytes(path("tree/secret.txt"), "secret\n");
        setTimeAndMode(path("tree/bin/run.sh"), 0750);
        setTimeAndMode(path("tree/secret.txt"), 0600);
        setTimeAndMode(path("tree/bin"), 0700);
    }

    // The lines of kEntriesScript, sorted: a save writes entries in its
    // own order.
    std::vector<std::string> entries(const std::string& archive)
    {
        const RunResult listed = runPython(kEntriesScript, {archive});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> lines;
        std::istringstream in(listed.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::string joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

TEST_F(VelkarcMetadata, CreateRecordsEachFilesTimeAndMode)
{
    const std::string archive = path("made.zip");
    velkarc({"create", archive, path("tree/bin"), path("tree/secret.txt")});
    const std::string seen = joined(entries(archive));
    const std::string time = std::to_string(kOldTime);
    EXPECT_NE(seen.find("bin/ 0o40700 " + time + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("bin/run.sh 0o100750 " + time + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("secret.txt 0o100600 " + time + "\n"), std::string::npos) << seen;

    const RunResult zipinfo = runProgram("zipinfo", {archive});
    ASSERT_EQ(zipinfo.status, 0) << zipinfo.err;
    EXPECT_NE(zipinfo.out.find("-rwxr-x---"), std::string::npos) << zipinfo.out;
    EXPECT_NE(zipinfo.out.find("-rw-------"), std::string::npos) << zipinfo.out;
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcMetadata, ExtractRestoresTimesAndPermissionsButNeverSetId)
{
    // An archive of another maker with a set-user-ID and a set-group-ID
    // file and a directory of its own mode.
    const std::string archive = path("python.zip");
    const RunResult made = runPython("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    for name, mode in (('tool/', 0o40750), ('tool/suid', 0o104755),\n"
                                     "                       ('tool/sgid', 0o102711), ('tool/plain', 0o100640)):\n"
                                     "        i = zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6))\n"
                                     "        i.external_attr = mode << 16\n"
                                     "        z.writestr(i, '' if name.endswith('/') else name)\n",
                                     {archive});
    ASSERT_EQ(made.status, 0) << made.err;
    velkarc({"extract", archive, path("out")});

    // The DOS time is local time, as Info-ZIP reads it.
    const std::time_t expectedTime = localPosixTime(2001, 2, 3, 4, 5, 6);
    const std::vector<std::pair<std::string, mode_t>> expected = {
        {"tool", 0750}, {"tool/suid", 0755}, {"tool/sgid", 0711}, {"tool/plain", 0640}};
    for (const auto& [name, mode] : expected) {
        struct stat info;
        ASSERT_EQ(::stat(path("out/" + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, mode) << name;
        EXPECT_EQ(info.st_mtime, expectedTime) << name;
    }
}

TEST_F(VelkarcMetadata, EditsLeaveEveryOtherEntryAsItWas)
{
    // Info-ZIP's archive, with its own times, modes and extra fields.
    const std::string archive = path("zip.zip");
    const RunResult made = runProgram("sh", {"-c", "cd \"$0\" && zip -qr \"$1\" bin secret.txt", path("tree"), archive});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::string> before = entries(archive);
    ASSERT_EQ(before.size(), 3u) << joined(before);

    velk_test::writeFileBytes(path("new.txt"), "new\n");
    velkarc({"add", archive, path("new.txt")});
    velkarc({"mkdir", archive, "later"});
    const std::vector<std::string> after = entries(archive);
    for (const std::string& line : before)
        EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line << " in:\n" << joined(after);
    EXPECT_NE(joined(after).find("new.txt 0o100"), std::string::npos) << joined(after);

    velkarc({"rm", archive, "new.txt", "later"});
    EXPECT_EQ(entries(archive), before);
    const RunResult zipinfo = runProgram("zipinfo", {archive, "bin/run.sh"});
    EXPECT_NE(zipinfo.out.find("-rwxr-x---"), std::string::npos) << zipinfo.out;
    expectUnzipAccepts(archive);
}

class VelkarcLinks : public VelkarcTest
{
protected:
    VelkarcLinks()
    {
        fs::create_directories(path("tree/sub"));
        velk_test::writeFileBytes(path("tree/target.txt"), "the target\n");
        fs::create_symlink("target.txt", path("tree/link"));
        fs::create_symlink("../target.txt", path("tree/sub/up"));
        fs::create_symlink("../../../outside", path("tree/sub/escape"));
        fs::create_symlink("/etc/hostname", path("tree/absolute"));
    }
};

TEST_F(VelkarcLinks, CreateFollowsLinksAsZipDoes)
{
    const std::string archive = path("followed.zip");
    // A link that leads nowhere is skipped and named, as zip warns of it.
    const RunResult created = velkarc({"create", archive, path("tree/link"), path("tree/sub")});
    EXPECT_NE(created.err.find("escape: a symbolic link to nothing"), std::string::npos) << created.err;
    EXPECT_EQ(velkarc({"cat", archive, "link", "sub/up"}).out, "the target\nthe target\n");
    EXPECT_EQ(velkarc({"ls", "-l", archive, "link"}).out.substr(0, 1), "-");
}

TEST_F(VelkarcLinks, SymlinksAreStoredListedAndRestoredInsideOnly)
{
    const std::string archive = path("links.zip");
    velkarc({"create", "--symlinks", archive, path("tree")});
    // Stored as Info-ZIP's `zip --symlinks` stores them.
    const RunResult zipinfo = runProgram("zipinfo", {archive, "tree/link"});
    EXPECT_EQ(zipinfo.out.substr(0, 1), "l") << zipinfo.out;
    EXPECT_EQ(velkarc({"cat", archive, "tree/link"}).out, "target.txt");
    const std::string listed = velkarc({"ls", "-l", "-r", archive}).out;
    EXPECT_NE(listed.find("  tree/link -> target.txt\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\nlrwxrwxrwx"), std::string::npos) << listed;

    // Without --symlinks each becomes a file holding its target.
    velkarc({"extract", archive, path("plain")});
    EXPECT_FALSE(fs::is_symlink(path("plain/tree/link")));
    EXPECT_EQ(velk_test::readFileBytes(path("plain/tree/link")), "target.txt");

    // With it, links that stay inside are made; the others refused.
    const RunResult extracted = velkarc({"extract", "--symlinks", archive, path("linked")}, 1);
    EXPECT_EQ(fs::read_symlink(path("linked/tree/link")), "target.txt");
    EXPECT_EQ(fs::read_symlink(path("linked/tree/sub/up")), "../target.txt");
    EXPECT_EQ(velk_test::readFileBytes(path("linked/tree/sub/up")), "the target\n");
    EXPECT_NE(extracted.err.find("refused 'tree/sub/escape': symbolic link to '../../../outside', outside the directory"),
              std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.err.find("refused 'tree/absolute': symbolic link to '/etc/hostname'"), std::string::npos)
        << extracted.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("linked/tree/sub/escape"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("linked/tree/absolute"))));
}

TEST_F(VelkarcLinks, LinksOfInfoZipAreRestored)
{
    const std::string archive = path("zip.zip");
    const RunResult made = runProgram("sh", {"-c", "cd \"$0\" && zip -qry \"$1\" link target.txt", path("tree"), archive});
    ASSERT_EQ(made.status, 0) << made.err;
    velkarc({"extract", "-y", archive, path("out")});
    EXPECT_EQ(fs::read_symlink(path("out/link")), "target.txt");
}

} // namespace
} // namespace velkarc_test
