// Runs the velkarc executable (and the other programs the tests compare it
// with) in a child process and collects its exit status and output.
#pragma once

#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace velkarc_test {

struct RunResult
{
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Where a child's standard input comes from, and where its standard output
// goes: by default nothing comes in and what goes out is collected.
struct Redirects
{
    std::string input;  // a file; empty: the null device
    std::string output; // a file instead of RunResult::out, when not empty
};

// Runs `program` (looked up in PATH) with `args`.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const Redirects& redirects = {});
// Runs the velkarc under test.
RunResult runVelkarc(const std::vector<std::string>& args, const Redirects& redirects = {});
// The path of the velkarc under test, for running it under another program.
std::string velkarcPath();
// Runs a Python 3 script; the script sees `args` as sys.argv[1:].
RunResult runPython(const std::string& script, const std::vector<std::string>& args);

// The POSIX time of a date and time of day taken as local time, as a DOS
// time in an archive is read.
std::time_t localPosixTime(int year, int month, int day, int hour, int minute, int second);

// A scratch directory with a small sample tree on disk and helpers around it.
//   sample/a.txt             "hello"
//   sample/docs/guide.md     "# Guide\nRead me.\n"
//   sample/docs/deep/x.bin   "\x00\x01\x02"
//   sample/empty/
class VelkarcTest : public ::testing::Test
{
protected:
    VelkarcTest();

    std::string path(const std::string& name) const { return m_dir.file(name); }
    // Runs velkarc and fails the test unless it exits with `expected`.
    RunResult velkarc(const std::vector<std::string>& args, int expected = 0);
    // An archive made by `velkarc create` from the sample tree's a.txt, docs and empty.
    std::string sampleArchive(const std::string& name = "sample.zip");
    // Info-ZIP's verdict on an archive.
    void expectUnzipAccepts(const std::string& archive);
    // Entry names as Python's zipfile lists them, in archive order.
    std::vector<std::string> entryNames(const std::string& archive);

    velk_test::TempDir m_dir;
};

} // namespace velkarc_test
