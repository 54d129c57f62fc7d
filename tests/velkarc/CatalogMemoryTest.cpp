// ls, test and cat look at an archive through the catalog, one entry at a
// time in pieces: on an archive holding one part of 512 MiB their peak
// memory stays far below the part's size, and an archive piped to standard
// input is not held in memory either.
#include "tests/velkarc/ToolRunner.h"

#include <sstream>

namespace velkarc_test {
namespace {

// Runs each velkarc command line given after argv[1] (words split by
// spaces), with the file argv[1] piped to its standard input from a thread
// when it is not empty, and prints its exit status, peak resident memory in
// KiB and the length of its output.
const char* const kPeakScript =
    "import os, subprocess, sys, threading\n"
    "def feed(pipe):\n"
    "    with open(sys.argv[1], 'rb') as f:\n"
    "        while block := f.read(1 << 20):\n"
    "            pipe.write(block)\n"
    "    pipe.close()\n"
    "for line in sys.argv[2:]:\n"
    "    piped = subprocess.PIPE if sys.argv[1] else subprocess.DEVNULL\n"
    "    child = subprocess.Popen(line.split(' '), stdin=piped, stdout=subprocess.PIPE)\n"
    "    if sys.argv[1]:\n"
    "        threading.Thread(target=feed, args=(child.stdin,)).start()\n"
    "    out = sum(map(len, iter(lambda: child.stdout.read(1 << 20), b'')))\n"
    "    _, status, usage = os.wait4(child.pid, 0)\n"
    "    print(os.waitstatus_to_exitcode(status), usage.ru_maxrss, out)\n";

constexpr long kBoundKiB = 64 * 1024;

// A command line and the bytes it must write, or -1 for any number.
struct Measured
{
    std::string command;
    long outputBytes;
};

// Runs each command (with `input` on standard input unless it is empty)
// and expects it to succeed within the bound.
void expectWithinTheBound(const std::string& input, const std::vector<Measured>& commands)
{
    std::vector<std::string> args = {input};
    for (const Measured& measured : commands)
        args.push_back(measured.command);
    const RunResult peaks = runPython(kPeakScript, args);
    ASSERT_EQ(peaks.status, 0) << peaks.err;
    std::istringstream in(peaks.out);
    for (const Measured& measured : commands) {
        int status = -1;
        long peakKiB = 0;
        long written = -1;
        in >> status >> peakKiB >> written;
        EXPECT_EQ(status, 0) << measured.command;
        if (measured.outputBytes >= 0) {
            EXPECT_EQ(written, measured.outputBytes) << measured.command;
        }
        EXPECT_GT(peakKiB, 0) << measured.command;
        EXPECT_LT(peakKiB, kBoundKiB) << measured.command << ": peak " << peakKiB << " KiB";
    }
}

// The archive `name` in `dir`, written by the Python `script` given its path.
std::string pythonArchive(const velk_test::TempDir& dir, const std::string& name, const char* script)
{
    const std::string archive = dir.file(name);
    const RunResult made = runPython(script, {archive});
    EXPECT_EQ(made.status, 0) << made.err;
    return archive;
}

TEST(VelkarcCatalogMemory, ListingTestingAndPrintingAHugePartStayWithinTheBound)
{
    velk_test::TempDir dir;
    const std::string archive = pythonArchive(dir, "huge.zip",
                                                  "import sys, zipfile\n"
                                                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                                                  "    with z.open('huge.bin', 'w', force_zip64=True) as f:\n"
                                                  "        block = bytes(range(256)) * 4096\n"
                                                  "        for _ in range(512):\n"
                                                  "            f.write(block)\n");

    const std::string velkarc = velkarcPath();
    expectWithinTheBound("", {{velkarc + " ls -l " + archive, -1},
                              {velkarc + " test " + archive, -1},
                              {velkarc + " cat " + archive + " huge.bin", 512l << 20}});
}

TEST(VelkarcCatalogMemory, AnArchivePipedToStandardInputIsNotHeldInMemory)
{
    // Stored bytes that do not repeat, so that the archive itself is twice
    // the bound.
    velk_test::TempDir dir;
    const std::string archive = pythonArchive(dir, "piped.zip",
                                                  "import random, sys, zipfile\n"
                                                  "random.seed(7)\n"
                                                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                                  "    z.writestr('small.txt', 'small\\n')\n"
                                                  "    z.writestr('big.bin', random.randbytes(128 << 20))\n");

    const std::string velkarc = velkarcPath();
    // Bytes each command writes: ls two names, test nothing with -q, cat
    // the small part; rm the edited archive, whatever its size.
    expectWithinTheBound(archive, {{velkarc + " ls -", 18}, {velkarc + " -q test -", 0},
                                   {velkarc + " cat - small.txt", 6}, {velkarc + " -q rm - small.txt", -1}});
}

} // namespace
} // namespace velkarc_test
