// ls, test and cat look at an archive through the catalog, one entry at a
// time in pieces: on an archive holding one part of 512 MiB their peak
// memory stays far below the part's size.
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

} // namespace
} // namespace velkarc_test
