// Ctrl-C or SIGTERM while cat, test, extract or a save is inside one large
// part: velkarc stops within the part, says so, exits with status 1, and
// leaves no temporary file; the archive stays as it was.
#include "tests/velkarc/ToolRunner.h"

#include <filesystem>

namespace velkarc_test {
namespace {

// The part of the sample archive: 192 MiB of text that deflates about four
// to one, written by Python at level 1, which is quick.
constexpr std::uint64_t kPartBytes = 192u << 20;

const char* const kMakeArchive =
    "import random, sys, zipfile\n"
    "r = random.Random(5)\n"
    "words = [b'alpha', b'beta', b'gamma', b'delta', b'archive', b'part', b'folder', b'stream']\n"
    "block = bytearray()\n"
    "while len(block) < (1 << 20):\n"
    "    block += b' '.join(r.choice(words) + b'%d' % r.randrange(1000) for _ in range(8)) + b'\\n'\n"
    "block = bytes(block[:1 << 20])\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as archive:\n"
    "    with archive.open('big.txt', 'w') as part:\n"
    "        for _ in range(192):\n"
    "            part.write(block)\n";

// Runs `velkarc COMMAND ARGS...`, niced, and sends it the signal once it is
// well inside the part: for cat once 1 MiB came out (its output waits on
// the pipe meanwhile), else once it has read 16 MiB. Prints the exit status,
// the bytes that came out, and what it wrote to standard error.
const char* const kInterrupt =
    "import os, signal, subprocess, sys, threading, time\n"
    "velkarc, signame, command = sys.argv[1:4]\n"
    "child = subprocess.Popen([velkarc, command] + sys.argv[4:], stdout=subprocess.PIPE, stderr=subprocess.PIPE,\n"
    "                         preexec_fn=lambda: os.nice(10))\n"
    "errors = []\n"
    "reader = threading.Thread(target=lambda: errors.append(child.stderr.read()))\n"
    "reader.start()\n"
    "def read_so_far():\n"
    "    try:\n"
    "        with open('/proc/%d/io' % child.pid) as io:\n"
    "            return next(int(line.split()[1]) for line in io if line.startswith('rchar:'))\n"
    "    except (OSError, StopIteration):\n"
    "        return 0\n"
    "out = 0\n"
    "if command == 'cat':\n"
    "    out = len(child.stdout.read(1 << 20))\n"
    "else:\n"
    "    while child.poll() is None and read_so_far() < (16 << 20):\n"
    "        time.sleep(0.001)\n"
    "child.send_signal(getattr(signal, signame))\n"
    "out += len(child.stdout.read())\n"
    "status = child.wait()\n"
    "reader.join()\n"
    "print(status)\n"
    "print(out)\n"
    "sys.stdout.write(errors[0].decode())\n";

struct InterruptCase
{
    const char* name;
    const char* signal;
    std::vector<std::string> args; // after the command; "ARCHIVE" and "DIR" stand for the paths
};

class VelkarcInterrupt : public ::testing::TestWithParam<InterruptCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new velk_test::TempDir();
        const RunResult made = runPython(kMakeArchive, {s_dir->file("big.zip")});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static velk_test::TempDir* s_dir;
};

velk_test::TempDir* VelkarcInterrupt::s_dir = nullptr;

// The names in `directory`, recursively.
std::vector<std::string> namesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        names.push_back(entry.path().lexically_relative(directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(VelkarcInterrupt, StopsWithinThePartAndLeavesNothingBehind)
{
    const InterruptCase& c = GetParam();
    const std::string archive = s_dir->file("big.zip");
    const std::string directory = s_dir->file("out");
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    const std::string before = velk_test::readFileBytes(archive);

    std::vector<std::string> args = {velkarcPath(), c.signal};
    for (const std::string& arg : c.args)
        args.push_back(arg == "ARCHIVE" ? archive : arg == "DIR" ? directory : arg);
    const RunResult run = runPython(kInterrupt, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t statusEnd = run.out.find('\n');
    const std::size_t outEnd = run.out.find('\n', statusEnd + 1);
    ASSERT_NE(outEnd, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, statusEnd), "1") << run.out;
    // Stopped within the part: not all of it came out.
    EXPECT_LT(std::stoull(run.out.substr(statusEnd + 1, outEnd - statusEnd - 1)), kPartBytes) << run.out;
    EXPECT_NE(run.out.find(": interrupted"), std::string::npos) << run.out;

    EXPECT_TRUE(velk_test::readFileBytes(archive) == before);
    // Nothing beside the archive, and nothing extracted: the only part was
    // under way.
    EXPECT_EQ(namesIn(s_dir->path()), (std::vector<std::string>{"big.zip", "out"}));
}

const InterruptCase kInterruptCases[] = {
    {"Cat", "SIGINT", {"cat", "ARCHIVE", "big.txt"}},
    {"Test", "SIGTERM", {"test", "ARCHIVE"}},
    {"Extract", "SIGINT", {"extract", "ARCHIVE", "DIR"}},
    // The save copies the part's compressed bytes as they are.
    {"SaveOfAnEdit", "SIGINT", {"mkdir", "ARCHIVE", "new"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, VelkarcInterrupt, ::testing::ValuesIn(kInterruptCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velkarc_test
