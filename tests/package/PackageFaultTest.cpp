// ZipPackage::findFault: a readable archive has none; otherwise the fault
// names the archive's own cause or the first entry that does not read.
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/ZipFixture.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Package = Velk::Serialization::ZipPackage;
using velk_test::TempDir;
using velk_test::ZipFixture;

// One row of the table below. The shared test body calls `write` first, then compares what
// `findFault` reports with the two strings, so a new kind of damage needs a new row and no new
// code.
struct FaultCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Writes the file under test at `path`.
    std::function<void(const std::string& path)> write;
    // The fault begins with this and holds `cause`.
    std::string faultStart;
    std::string cause;
};

// `fill` must run before `writeTo`, and changes it makes to an entry's fields count because
// nothing is on disk yet.
void writeZip(const std::string& path, const std::function<void(ZipFixture&)>& fill)
{
    ZipFixture zip;
    fill(zip);
    zip.writeTo(path);
}

class PackageFault : public ::testing::TestWithParam<FaultCase>
{
protected:
    // GoogleTest builds a new fixture object for each case, so no case finds another's
    // archive.zip.
    TempDir m_dir;
};

TEST_P(PackageFault, NamesTheEntryAndTheCause)
{
    const FaultCase& c = GetParam();
    const std::string path = m_dir.file("archive.zip");
    // The MissingFile row writes nothing here, which leaves the path without a file.
    c.write(path);
    std::string fault;
    // A fatal check, because the text comparisons below mean nothing when no fault was found.
    ASSERT_TRUE(Package::findFault(m_dir.wideFile("archive.zip").c_str(), fault));
    EXPECT_TRUE(fault.starts_with(c.faultStart)) << fault;
    EXPECT_NE(fault.find(c.cause), std::string::npos) << fault;
    // The package itself does not open.
    Package::EZipStatus status = Package::eZipOk;
    // `status` starts as eZipOk, so the failure code expected below can only come from `open`.
    EXPECT_EQ(Package::open(m_dir.wideFile("archive.zip").c_str(), status), nullptr);
    EXPECT_EQ(status, Package::eZipOpenFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PackageFault,
    ::testing::Values(
        FaultCase{"CrcMismatch",
                  [](const std::string& path) {
                      writeZip(path, [](ZipFixture& zip) {
                          zip.addFile("good.txt", "fine");
                          // The entry before this one reads well and the one after it is wrong
                          // too, so naming this one shows that the search passes good entries and
                          // stops at the first bad one.
                          zip.addFile("dir/bad.txt", "these bytes do not match the recorded CRC-32", 8).crc =
                              0x12345678;
                          zip.addFile("later/bad.txt", "also wrong").crc = 0x9ABCDEF0;
                      });
                  },
                  "entry 'dir/bad.txt': ", "CRC"},
        FaultCase{"UnsupportedMethod",
                  [](const std::string& path) {
                      writeZip(path, [](ZipFixture& zip) {
                          zip.addDirectory("docs");
                          // The name is UTF-8 and the fault must repeat the same bytes. A hex
                          // escape runs on over any hex digits that follow it, so a letter from a
                          // to f cannot come straight after one.
                          zip.addFile("docs/\xC3\xA9t\xC3\xA9.bin", "stored under an unknown method").method = 99;
                      });
                  },
                  "entry 'docs/\xC3\xA9t\xC3\xA9.bin': ", "compression method not supported"},
        FaultCase{"NotAZipFile",
                  [](const std::string& path) {
                      velk_test::writeFileBytes(path, std::string(200, 'x') + " plain text, not an archive");
                  },
                  "", "no end-of-central-directory record"},
        FaultCase{"MissingFile", [](const std::string&) {}, "", "archive.zip"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(PackageFaultGood, AReadableArchiveHasNoFault)
{
    TempDir dir;
    writeZip(dir.file("good.zip"), [](ZipFixture& zip) {
        zip.addDirectory("empty");
        zip.addFile("a.txt", "hello");
        zip.addFile("docs/guide.md", std::string(100000, 'g'), 8);
    });
    // Text left in the string shows that `findFault` clears it when the archive is readable.
    std::string fault = "left from before";
    EXPECT_FALSE(Package::findFault(dir.wideFile("good.zip").c_str(), fault));
    EXPECT_EQ(fault, "");
}

TEST(PackageFaultGood, ANullPathIsAFault)
{
    std::string fault;
    // Only the presence of some text is checked here, so the wording for a null path is free to
    // change.
    EXPECT_TRUE(Package::findFault(nullptr, fault));
    EXPECT_FALSE(fault.empty());
}

} // namespace
