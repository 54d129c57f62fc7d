/*
 * Runs a program to its end with its output captured in files, and builds the test fixture's
 * helpers on that. The run functions for velkarc, Python and other tools differ only in the
 * program and argument list they pass to one shared spawn step, which waits for the child before
 * it reads what was written. The fixture lays out its sample tree on construction, and its helpers
 * then run tools against paths below the same scratch directory and report a bad status together
 * with the captured text.
 */
#include "tests/velkarc/ToolRunner.h"

#include "tests/velkarc/ChildProcess.h"

#include <filesystem>
#include <sstream>

namespace velkarc_test {

namespace {

// Runs the program with standard output and error sent to files in a
// scratch directory, so that neither can fill a pipe and stall the child.
RunResult spawnAndWait(const std::string& program, const std::vector<std::string>& args, const Redirects& redirects)
{
    velk_test::TempDir scratch;
    ChildStreams streams;
    streams.input = redirects.input;
    streams.output = redirects.output.empty() ? scratch.file("stdout") : redirects.output;
    streams.error = scratch.file("stderr");
    RunResult result;
    std::string failure;
    result.status = runChild(program, args, streams, failure);
    // With -2 the child never ran, so there is no output to collect. The caller sees -1 with the
    // reason in err, which the fixture's failure messages then print.
    if (result.status == -2) {
        result.status = -1;
        result.err = failure;
        return result;
    }
    if (redirects.output.empty())
        result.out = velk_test::readFileBytes(streams.output);
    result.err = velk_test::readFileBytes(streams.error);
    return result;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    // A last line without a line break still counts and a final break adds no empty line: "a\nb"
    // and "a\nb\n" both give two lines, and empty text gives none.
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const Redirects& redirects)
{
    return spawnAndWait(program, args, redirects);
}

RunResult runVelkarc(const std::vector<std::string>& args, const Redirects& redirects)
{
    return spawnAndWait(VELKARC_PATH, args, redirects);
}

std::string velkarcPath()
{
    return VELKARC_PATH;
}

RunResult runPython(const std::string& script, const std::vector<std::string>& args)
{
    // Python takes the word after -c as the program and leaves everything behind it to sys.argv,
    // so the script has to come before the arguments.
    std::vector<std::string> all = {"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    return spawnAndWait("python3", all, {});
}

std::time_t localPosixTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2001-02-03 is stored as 101, 1, 3.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applied on that date; 0
    // would put summer times an hour off in zones that have it.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

VelkarcTest::VelkarcTest()
{
    std::filesystem::create_directories(path("sample/docs/deep"));
    std::filesystem::create_directories(path("sample/empty"));
    velk_test::writeFileBytes(path("sample/a.txt"), "hello");
    velk_test::writeFileBytes(path("sample/docs/guide.md"), "# Guide\nRead me.\n");
    // The length is given because the literal starts with a zero byte, at which the plain
    // constructor would stop and leave an empty file.
    velk_test::writeFileBytes(path("sample/docs/deep/x.bin"), std::string("\x00\x01\x02", 3));
}

RunResult VelkarcTest::velkarc(const std::vector<std::string>& args, int expected)
{
    RunResult result = runVelkarc(args);
    std::string command = "velkarc";
    for (const std::string& arg : args)
        command += " " + arg;
    EXPECT_EQ(result.status, expected) << command << "\nstdout:\n" << result.out << "\nstderr:\n" << result.err;
    return result;
}

std::string VelkarcTest::sampleArchive(const std::string& name)
{
    const std::string archive = path(name);
    velkarc({"create", archive, path("sample/a.txt"), path("sample/docs"), path("sample/empty")});
    return archive;
}

void VelkarcTest::expectUnzipAccepts(const std::string& archive)
{
    const RunResult result = runProgram("unzip", {"-t", archive});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("No errors detected"), std::string::npos) << result.out;
}

std::vector<std::string> VelkarcTest::entryNames(const std::string& archive)
{
    // Names go out as UTF-8 bytes through the raw buffer, so neither the console's encoding nor
    // newline translation can alter them.
    const RunResult result = runPython("import sys, zipfile\n"
                                       "for name in zipfile.ZipFile(sys.argv[1]).namelist():\n"
                                       "    sys.stdout.buffer.write(name.encode() + b\"\\n\")\n",
                                       {archive});
    EXPECT_EQ(result.status, 0) << result.err;
    return lines(result.out);
}

} // namespace velkarc_test
