// ls, test and cat look at an archive through the catalog, one entry at a
// time in pieces: on an archive holding one part of 512 MiB their peak
// memory stays far below the part's size, and an archive piped to standard
// input is not held in memory either.
#include "ToolRunner.h"

#include <sstream>

namespace velkarc_test {
namespace {

// Runs each velkarc command line given (words split by spaces, output
// thrown away) and prints its exit status and peak resident memory in KiB.
const char* const kPeakScript =
    "import os, subprocess, sys\n"
    "for line in sys.argv[1:]:\n"
    "    child = subprocess.Popen(line.split(' '), stdout=subprocess.DEVNULL)\n"
    "    _, status, usage = os.wait4(child.pid, 0)\n"
    "    print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)\n";

constexpr long kBoundKiB = 64 * 1024;

TEST(VelkarcCatalogMemory, ListingTestingAndPrintingAHugePartStayWithinTheBound)
{
    velk_test::TempDir dir;
    const std::string archive = dir.file("huge.zip");
    const RunResult made = runPython("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                                     "    with z.open('huge.bin', 'w', force_zip64=True) as f:\n"
                                     "        block = bytes(range(256)) * 4096\n"
                                     "        for _ in range(512):\n"
                                     "            f.write(block)\n",
                                     {archive});
    ASSERT_EQ(made.status, 0) << made.err;

    const std::string velkarc = velkarcPath();
    const std::vector<std::string> commands = {velkarc + " ls -l " + archive, velkarc + " test " + archive,
                                               velkarc + " cat " + archive + " huge.bin"};
    const RunResult peaks = runPython(kPeakScript, commands);
    ASSERT_EQ(peaks.status, 0) << peaks.err;
    std::istringstream in(peaks.out);
    for (const std::string& command : commands) {
        int status = -1;
        long peakKiB = 0;
        in >> status >> peakKiB;
        EXPECT_EQ(status, 0) << command;
        EXPECT_GT(peakKiB, 0) << command;
        EXPECT_LT(peakKiB, kBoundKiB) << command << ": peak " << peakKiB << " KiB";
    }
}

// Pipes the file argv[1] to each velkarc command line given after it, from
// a thread, and prints its exit status, peak resident memory in KiB and the
// length of its output.
const char* const kPipedPeakScript =
    "import os, subprocess, sys, threading\n"
    "def feed(pipe):\n"
    "    with open(sys.argv[1], 'rb') as f:\n"
    "        while block := f.read(1 << 20):\n"
    "            pipe.write(block)\n"
    "    pipe.close()\n"
    "for line in sys.argv[2:]:\n"
    "    child = subprocess.Popen(line.split(' '), stdin=subprocess.PIPE, stdout=subprocess.PIPE)\n"
    "    threading.Thread(target=feed, args=(child.stdin,)).start()\n"
    "    out = len(child.stdout.read())\n"
    "    _, status, usage = os.wait4(child.pid, 0)\n"
    "    print(os.waitstatus_to_exitcode(status), usage.ru_maxrss, out)\n";

TEST(VelkarcCatalogMemory, AnArchivePipedToStandardInputIsNotHeldInMemory)
{
    // Stored bytes that do not repeat, so that the archive itself is twice
    // the bound.
    velk_test::TempDir dir;
    const std::string archive = dir.file("piped.zip");
    const RunResult made = runPython("import random, sys, zipfile\n"
                                     "random.seed(7)\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                     "    z.writestr('small.txt', 'small\\n')\n"
                                     "    z.writestr('big.bin', random.randbytes(128 << 20))\n",
                                     {archive});
    ASSERT_EQ(made.status, 0) << made.err;

    const std::string velkarc = velkarcPath();
    // Lines and bytes each command writes: ls two names, test its summary
    // only, cat the small part.
    const std::vector<std::pair<std::string, long>> commands = {
        {velkarc + " ls -", 18}, {velkarc + " -q test -", 0}, {velkarc + " cat - small.txt", 6}};
    std::vector<std::string> args = {archive};
    for (const auto& command : commands)
        args.push_back(command.first);
    const RunResult peaks = runPython(kPipedPeakScript, args);
    ASSERT_EQ(peaks.status, 0) << peaks.err;
    std::istringstream in(peaks.out);
    for (const auto& [command, outputBytes] : commands) {
        int status = -1;
        long peakKiB = 0;
        long written = -1;
        in >> status >> peakKiB >> written;
        EXPECT_EQ(status, 0) << command;
        EXPECT_EQ(written, outputBytes) << command;
        EXPECT_GT(peakKiB, 0) << command;
        EXPECT_LT(peakKiB, kBoundKiB) << command << ": peak " << peakKiB << " KiB";
    }
}

} // namespace
} // namespace velkarc_test
