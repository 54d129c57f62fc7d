// A part deflated in pieces on the codec threads: its compressed bytes are
// the same on every thread count, and every ZIP tool reads it back.
#include "tests/engine_write/InteropTools.h"
#include "tests/fixtures/ProcessEnvironment.h"
#include "tests/fixtures/TempDir.h"
#include "tests/package/BigPart.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using velk_test::bigPackage;
using velk_test::bigPartData;
using velk_test::compressibleContent;
using velk_test::kBigBytes;
using velk_test::PackagePtr;
using velk_test::TempDir;
using Package = Velk::Serialization::ZipPackage;

TEST(BigPartInterop, IsTheSameOnEveryThreadCountAndReadByEveryTool)
{
    TempDir dir;
    const std::string content = compressibleContent();
    PackagePtr package = bigPackage(content);
    // The one-thread archive is the baseline for everything below. Across thread counts only the
    // big part's data is compared, not the whole archive.
    const std::string archive = velk_test::savedWithThreads("1", *package);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(bigPartData(velk_test::savedWithThreads("2", *package)) == bigPartData(archive));
    EXPECT_TRUE(bigPartData(velk_test::savedWithThreads("8", *package)) == bigPartData(archive));
    // Deflated: much smaller than the part.
    EXPECT_LT(archive.size(), kBigBytes * 3 / 4);

    const std::string path = dir.file("big.zip");
    velk_test::writeFileBytes(path, archive);
    const enginewrite::PythonListing listing = enginewrite::listWithPython(path, enginewrite::PythonCheck::eTestOnly);
    EXPECT_TRUE(listing.testzipOk);
    // Fatal on a mismatch, because the checks below index the third entry.
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[2].name, "data/big.bin");
    // Method 8 is deflate; a part that had fallen back to being stored would show 0.
    EXPECT_EQ(listing.entries[2].compressType, 8u);
    EXPECT_EQ(listing.entries[2].fileSize, kBigBytes);
    const std::string quoted = enginewrite::shellQuoted(path);
    velk_test::writeFileBytes(dir.file("content"), content);
    // A pipeline's exit code is that of its last command, so cmp decides: it returns 0 only if the
    // extracted bytes equal the content file in value and length. The bsdtar check below works the
    // same way.
    const auto unzipped = enginewrite::runCommand("unzip -p " + quoted + " data/big.bin | cmp - " +
                                                  enginewrite::shellQuoted(dir.file("content")));
    EXPECT_EQ(unzipped.exitCode, 0) << unzipped.output;
    // Testing makes unzip check the CRC-32 of all entries, including the two that the comparison
    // above does not extract.
    const auto tested = enginewrite::runCommand("unzip -t -qq " + quoted);
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const auto sevenZip = enginewrite::runCommand("7z t -bd " + quoted);
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
    const auto bsdtar = enginewrite::runCommand("bsdtar -xOf " + quoted + " data/big.bin | cmp - " +
                                                enginewrite::shellQuoted(dir.file("content")));
    EXPECT_EQ(bsdtar.exitCode, 0) << bsdtar.output;

    // And the package itself, inflating in pieces, reads it back.
    Package::EZipStatus status = Package::eZipOk;
    // Saving the opened package must give the same archive byte for byte, which covers names,
    // order and headers as well as content. The assertion before it keeps a failed open from being
    // dereferenced.
    PackagePtr opened = velk_test::openFromBytes(archive, status);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(velk_test::savedBytes(*opened) == archive);
}

} // namespace
