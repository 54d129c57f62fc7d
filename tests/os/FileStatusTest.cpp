// Velk::OS::wstat: file status of a wide path.
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Velk::OS::FileKind;
using Velk::OS::FileStatus;

TEST(FileStatus, ExistingPathsGiveZero)
{
    velk_test::TempDir dir;
    // The name holds a space and two-byte UTF-8 sequences, so wstat finds the file only if it
    // converts wide characters beyond ASCII correctly.
    const std::string file = dir.file("na\xC3\xAFve \xCE\xB1\xCE\xB2\xCE\xB3.txt");
    velk_test::writeFileBytes(file, "12345");

    FileStatus status;
    ASSERT_EQ(Velk::OS::wstat(velk_test::widen(file).c_str(), &status), 0);
    EXPECT_EQ(status.kind, FileKind::regular);
    EXPECT_EQ(status.size, 5u);

    // The same status is used again, so the kind left by the regular file must be overwritten.
    ASSERT_EQ(Velk::OS::wstat(dir.widePath().c_str(), &status), 0);
    EXPECT_EQ(status.kind, FileKind::directory);

#if !defined(_WIN32)
    // (The C runtime's _wstat64 on Windows finds no devices.)
    ASSERT_EQ(Velk::OS::wstat(L"/dev/null", &status), 0);
    EXPECT_EQ(status.kind, FileKind::other);
#endif
}

TEST(FileStatus, MissingPathsAndMisuseGiveMinusOne)
{
    velk_test::TempDir dir;
    FileStatus status;
    EXPECT_EQ(Velk::OS::wstat(dir.wideFile("missing").c_str(), &status), -1);
    EXPECT_EQ(Velk::OS::wstat(dir.wideFile("missing/below").c_str(), &status), -1);
    EXPECT_EQ(Velk::OS::wstat(nullptr, &status), -1);
    // The folder exists, so -1 can only come from the null status.
    EXPECT_EQ(Velk::OS::wstat(dir.widePath().c_str(), nullptr), -1);
}

} // namespace
