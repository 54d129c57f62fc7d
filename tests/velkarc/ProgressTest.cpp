// The progress line: shown on standard error when it is a terminal and the
// work lasts over a second; never on a pipe, never with -q, never for short
// work. The work is made to last by a reader that waits before it drains
// `cat`'s standard output. And an interrupt while the progress of a save is
// shown cancels the save, which leaves the archive as it was.
#include "tests/velkarc/ToolRunner.h"

#include <filesystem>
#include <random>

namespace velkarc_test {
namespace {

// Runs `velkarc cat [options] ARCHIVE PART` with standard error on a
// pseudo-terminal (or, with "pipe", on a pipe) and standard output on a pipe
// whose reader waits `wait` seconds first; prints what came on standard
// error and exits with velkarc's status.
const char* const kScript =
    "import os, pty, subprocess, sys, time\n"
    "velkarc, archive, part, terminal, wait = sys.argv[1:6]\n"
    "options = sys.argv[6:]\n"
    "if terminal == 'pty':\n"
    "    err_read, err_write = pty.openpty()\n"
    "else:\n"
    "    err_read, err_write = os.pipe()\n"
    "out_read, out_write = os.pipe()\n"
    "child = subprocess.Popen([velkarc, 'cat'] + options + [archive, part], stdout=out_write, stderr=err_write)\n"
    "os.close(out_write)\n"
    "os.close(err_write)\n"
    "time.sleep(float(wait))\n"
    "while os.read(out_read, 1 << 16):\n"
    "    pass\n"
    "status = child.wait()\n"
    "seen = b''\n"
    "try:\n"
    "    while True:\n"
    "        chunk = os.read(err_read, 4096)\n"
    "        if not chunk:\n"
    "            break\n"
    "        seen += chunk\n"
    "except OSError:\n"
    "    pass\n"
    "sys.stdout.write(seen.decode())\n"
    "sys.exit(status)\n";

// Runs `velkarc create ARCHIVE SOURCE` on one codec thread with standard
// error on a pseudo-terminal, interrupts it once the save shows its
// progress, and prints velkarc's status, then what it wrote to standard
// error.
const char* const kInterruptScript =
    "import os, pty, signal, subprocess, sys\n"
    "velkarc, archive, source = sys.argv[1:4]\n"
    "err_read, err_write = pty.openpty()\n"
    "child = subprocess.Popen([velkarc, 'create', archive, source], stdout=subprocess.DEVNULL, stderr=err_write,\n"
    "                         env=dict(os.environ, VELKARCHIVE_THREADS='1'))\n"
    "os.close(err_write)\n"
    "def more():\n"
    "    try:\n"
    "        return os.read(err_read, 4096)\n"
    "    except OSError:\n"
    "        return b''\n"
    "seen = b''\n"
    "while b' of 48 entries' not in seen:\n"
    "    chunk = more()\n"
    "    if not chunk:\n"
    "        break\n"
    "    seen += chunk\n"
    "child.send_signal(signal.SIGINT)\n"
    "status = child.wait()\n"
    "chunk = more()\n"
    "while chunk:\n"
    "    seen += chunk\n"
    "    chunk = more()\n"
    "print(status)\n"
    "sys.stdout.write(seen.decode())\n";

class VelkarcProgress : public VelkarcTest
{
protected:
    VelkarcProgress()
    {
        // 4 MiB that do not compress: far more than a pipe holds.
        std::mt19937 generator(3);
        std::string bytes(4 << 20, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(generator());
        velk_test::writeFileBytes(path("big.bin"), bytes);
        velkarc({"create", path("big.zip"), path("big.bin")});
    }

    std::string errorsOf(const std::string& terminal, const std::string& wait, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {velkarcPath(), path("big.zip"), "big.bin", terminal, wait};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult result = runPython(kScript, args);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return result.out;
    }
};

TEST_F(VelkarcProgress, ShownOnATerminalWhenTheWorkLasts)
{
    const std::string shown = errorsOf("pty", "1.5", {});
    EXPECT_NE(shown.find(" of 1 entry, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of 4.0 MiB, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/s"), std::string::npos) << shown;
    // The line is cleared at the end.
    EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
}

TEST_F(VelkarcProgress, NeverOnAPipeWithQuietOrForShortWork)
{
    EXPECT_EQ(errorsOf("pipe", "1.5", {}), "");
    EXPECT_EQ(errorsOf("pty", "1.5", {"-q"}), "");
    EXPECT_EQ(errorsOf("pty", "0", {}), "");
}

TEST_F(VelkarcProgress, AnInterruptCancelsTheSaveAndLeavesTheArchive)
{
    // Parts that do not compress, enough for a save of a few seconds on one
    // thread; the library reports, and so can be cancelled, part by part.
    const std::string source = path("random");
    const RunResult made = runProgram(
        "sh", {"-c", "mkdir \"$0\" && for i in $(seq 48); do head -c 4194304 /dev/urandom > \"$0/$i\"; done", source});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string archive = path("big.zip");
    const std::string before = velk_test::readFileBytes(archive);

    const RunResult run = runPython(kInterruptScript, {velkarcPath(), archive, source});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("1\n")) << run.out;
    EXPECT_NE(run.out.find(" of 48 entries, "), std::string::npos) << "no progress of the save:\n" << run.out;
    EXPECT_NE(run.out.find("velkarc: " + archive + ": interrupted; any file there is left as it was"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(velk_test::readFileBytes(archive), before);
    // Nothing is left beside it.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "big.bin and big.zip, nothing else";
}

} // namespace
} // namespace velkarc_test
