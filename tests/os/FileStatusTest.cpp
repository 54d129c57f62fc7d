// Velk::OS::wstat: file status of a wide path.
#include "TempDir.h"
#include "VelkOS.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(FileStatus, ExistingPathsGiveZero)
{
    velk_test::TempDir dir;
    const std::string file = dir.file("na\xC3\xAFve \xCE\xB1\xCE\xB2\xCE\xB3.txt");
    velk_test::writeFileBytes(file, "12345");

    struct stat status {};
    ASSERT_EQ(Velk::OS::wstat(velk_test::widen(file).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 5);

    ASSERT_EQ(Velk::OS::wstat(dir.widePath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

TEST(FileStatus, MissingPathsAndMisuseGiveMinusOne)
{
    velk_test::TempDir dir;
    struct stat status {};
    EXPECT_EQ(Velk::OS::wstat(dir.wideFile("missing").c_str(), &status), -1);
    EXPECT_EQ(Velk::OS::wstat(dir.wideFile("missing/below").c_str(), &status), -1);
    EXPECT_EQ(Velk::OS::wstat(nullptr, &status), -1);
    EXPECT_EQ(Velk::OS::wstat(dir.widePath().c_str(), nullptr), -1);
}

} // namespace
