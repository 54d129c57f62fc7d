// extract and the files already in the target directory: each file is
// written under a temporary name and takes its own name only once its size
// and CRC-32 check out, so a failed entry leaves the user's file as it was;
// -n keeps every existing file and -u those not older than their entries.
#include "tests/velkarc/ToolRunner.h"

#include "tests/fixtures/ZipFixture.h"

#include <algorithm>
#include <filesystem>
#include <utime.h>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

using velk_test::FixtureEntry;
using velk_test::ZipFixture;

// What important.txt holds before each spoilt extraction. It differs from the entry's run of 'n'
// bytes, so a comparison afterwards shows an overwrite, even a partial one.
const std::string kUserData = "the user's own data, not to be lost\n";

// The names in `directory`, sorted.
std::vector<std::string> namesIn(const std::string& directory)
{
    // Looks at the directory's own level only and keeps just the last path component. Whatever
    // lies directly there is listed, so a leftover file under an unexpected name makes a
    // comparison fail.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, and the callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void setModificationTime(const std::string& file, std::time_t time)
{
    // The first field is the access time, the second the modification time; both get the same
    // value.
    const struct utimbuf times = {time, time};
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
    ASSERT_EQ(::utime(file.c_str(), &times), 0) << file;
}

using VelkarcExtractReplacement = VelkarcTest;

// Each case spoils one entry in its own way and extracts it over a file of the same name; the run
// must report the entry, exit with 1 and leave the directory as it was.
TEST_F(VelkarcExtractReplacement, AFailedEntryLeavesTheUsersFileAsItWas)
{
    struct Case
    {
        std::string what;
        std::string fault; // in the message
        // A plain function pointer is enough because the lambdas capture nothing. It changes the
        // entry in place, so it must run before the archive is written.
        void (*spoil)(FixtureEntry&);
    };
    // Flipping the lowest bit of the true CRC-32 gives a value that is certain to be wrong,
    // whatever the data. In the last case the entry declares 5010 bytes while its data has 5000.
    const std::vector<Case> cases = {
        {"a wrong CRC-32, stored", "CRC", [](FixtureEntry& e) { e.crc = ZipFixture::crc32(e.data) ^ 1; }},
        {"a wrong CRC-32, deflated", "CRC",
         [](FixtureEntry& e) {
             e.method = 8;
             e.crc = ZipFixture::crc32(e.data) ^ 1;
         }},
        {"a deflate stream cut short", "",
         [](FixtureEntry& e) {
             e.method = 8;
             e.payload = ZipFixture::deflate(e.data).substr(0, 20);
         }},
        {"a declared size above the data", "", [](FixtureEntry& e) { e.uncompressedSize = e.data.size() + 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The distance from the first element is the case's index, so the directories are out-0 to
        // out-3. This works only while c is a reference into the vector, not a copy. A directory
        // for each case keeps one case's leftovers out of the next.
        const std::string out = path("out-" + std::to_string(&c - cases.data()));
        fs::create_directories(out);
        velk_test::writeFileBytes(out + "/important.txt", kUserData);
        ZipFixture zip;
        // addFile hands back the entry held by the fixture, and the spoiling is done on that one.
        c.spoil(zip.addFile("important.txt", std::string(5000, 'n')));
        const std::string archive = path("spoilt.zip");
        zip.writeTo(archive);

        const RunResult result = velkarc({"extract", archive, out}, 1);
        EXPECT_NE(result.err.find("could not write 'important.txt': "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.fault), std::string::npos) << result.err;
        EXPECT_EQ(velk_test::readFileBytes(out + "/important.txt"), kUserData);
        // No temporary file is left, nor anything else.
        EXPECT_EQ(namesIn(out), std::vector<std::string>{"important.txt"});
    }
}

TEST_F(VelkarcExtractReplacement, AGoodEntryReplacesTheFileWhole)
{
    const std::string out = path("out");
    fs::create_directories(out);
    // The old file is far longer than the new one: writing the 5 bytes of "hello" over its start
    // without cutting it would leave 9995 old bytes behind.
    velk_test::writeFileBytes(out + "/a.txt", std::string(10000, 'o'));
    const std::string archive = sampleArchive();
    // Naming a.txt keeps the archive's other entries out, so the directory must end up with this
    // one name.
    velkarc({"extract", archive, out, "a.txt"});
    EXPECT_EQ(velk_test::readFileBytes(out + "/a.txt"), "hello");
    EXPECT_EQ(namesIn(out), std::vector<std::string>{"a.txt"});
}

TEST_F(VelkarcExtractReplacement, KeepExistingAndNewerChooseWhatIsReplaced)
{
    // The entries' time is the fixture's, in 2020; the disk files are from
    // 2001 and from 2030.
    constexpr std::time_t k2001 = 981173106;
    // The two times lie years to either side of the entries' time, so a time zone's shift of some
    // hours cannot change which file counts as newer.
    constexpr std::time_t k2030 = 1893456000;
    struct Case
    {
        std::vector<std::string> options;
        std::string older;  // what old.txt then holds
        std::string recent; // and recent.txt
        std::string summary;
    };
    // absent.txt is not on disk beforehand, so it is extracted in each case. With -n both existing
    // files are kept, which gives 1 extracted and 2 kept; with -u old.txt is replaced as well,
    // which gives 2 and 1.
    const std::vector<Case> cases = {
        {{}, "from the archive", "from the archive", "extracted 3 parts and 0 folders\n"},
        {{"-n"}, "old file", "recent file", "extracted 1 part and 0 folders; kept 2 existing files\n"},
        {{"--keep-existing"}, "old file", "recent file", "extracted 1 part and 0 folders; kept 2 existing files\n"},
        {{"-u"}, "from the archive", "recent file", "extracted 2 parts and 0 folders; kept 1 existing file\n"},
        {{"--newer"}, "from the archive", "recent file", "extracted 2 parts and 0 folders; kept 1 existing file\n"},
    };
    ZipFixture zip;
    for (const std::string name : {"old.txt", "recent.txt", "absent.txt"})
        zip.addFile(name, "from the archive");
    const std::string archive = path("newer.zip");
    zip.writeTo(archive);
    for (const Case& c : cases) {
        const std::string out = path("out-" + std::to_string(&c - cases.data()));
        SCOPED_TRACE(out);
        fs::create_directories(out);
        velk_test::writeFileBytes(out + "/old.txt", "old file");
        velk_test::writeFileBytes(out + "/recent.txt", "recent file");
        // The times are set after the contents, since writing a file sets its modification time to
        // the present.
        setModificationTime(out + "/old.txt", k2001);
        setModificationTime(out + "/recent.txt", k2030);
        std::vector<std::string> args = {"extract"};
        // The options go between the command and its operands, as in: extract -n newer.zip out-1.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {archive, out});

        const RunResult result = velkarc(args);
        EXPECT_EQ(result.out, out + ": " + c.summary);
        EXPECT_EQ(velk_test::readFileBytes(out + "/old.txt"), c.older);
        EXPECT_EQ(velk_test::readFileBytes(out + "/recent.txt"), c.recent);
        EXPECT_EQ(velk_test::readFileBytes(out + "/absent.txt"), "from the archive");
        EXPECT_EQ(namesIn(out), (std::vector<std::string>{"absent.txt", "old.txt", "recent.txt"}));
    }
    // The two options together are a usage error with exit status 2, not the 1 of a failed entry.
    // The conflict must be found before the target directory is made, which the last check shows.
    const RunResult both = velkarc({"extract", "-n", "-u", archive, path("both")}, 2);
    EXPECT_NE(both.err.find("--keep-existing and --newer exclude each other"), std::string::npos) << both.err;
    EXPECT_FALSE(fs::exists(path("both")));
}

TEST_F(VelkarcExtractReplacement, HelpNamesTheOptions)
{
    // Only the short and long spelling of each option are looked for, so the help's descriptions
    // can be reworded freely.
    const std::string help = velkarc({"help", "extract"}).out;
    EXPECT_NE(help.find("-n, --keep-existing"), std::string::npos) << help;
    EXPECT_NE(help.find("-u, --newer"), std::string::npos) << help;
}

} // namespace
} // namespace velkarc_test
