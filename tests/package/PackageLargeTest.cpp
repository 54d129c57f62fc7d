// Saving into memory an archive whose size does not fit the 32-bit result.
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/PackageHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Velk::Serialization::ZipPartTestAccess;
using EZipStatus = Velk::Serialization::ZipPackage::EZipStatus;
using Package = Velk::Serialization::ZipPackage;

TEST(PackageLarge, SaveToMemoryOfFourGibibytesOrMoreFails)
{
    // 65 parts that each read the same 64 MiB of random bytes in place make
    // an archive of just over 4 GiB without holding 4 GiB of parts.
    constexpr std::size_t kPartSize = std::size_t{64} << 20;
    std::string shared = velk_test::noiseBytes(kPartSize, 5);
    auto* bytes = reinterpret_cast<unsigned char*>(shared.data());
    velk_test::PackagePtr package = velk_test::createPackage();
    for (int i = 0; i < 65; ++i) {
        Velk::Serialization::ZipPart& part =
            velk_test::addPart(*package->getRoot(), (L"part" + std::to_wstring(i)).c_str(), "");
        // Growth step 0: the bytes are read where they lie, never freed.
        ZipPartTestAccess::memFile(part).Attach(bytes, kPartSize, 0);
    }

    unsigned char* buffer = bytes;
    EZipStatus status = Package::eZipOk;
    EXPECT_EQ(package->saveToMemory(&buffer, status), 0u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(status, Package::eZipSaveAsFailed);
}

} // namespace
