// The environment a package's open or save is handed: the opened parts'
// memory comes from it and goes back to it, the save's time and its buffer
// come from it.
#include "tests/fixtures/RecordingEnv.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Velk::Serialization::ZipPackageTestAccess;
using Velk::Serialization::ZipPartTestAccess;
using velk_test::PackagePtr;
using velk_test::ZipPackage;

constexpr std::int64_t kClock = 1'700'000'001; // odd: a DOS time could not hold it

TEST(PackageEnv, ASaveTakesItsTimeAndItsBufferFromTheEnvironment)
{
    PackagePtr package = velk_test::createPackage();
    velk_test::addPart(*package->getRoot()->createFolder(L"docs"), L"a.txt", "alpha");
    velk_test::RecordingEnv env;
    env.fixClock(kClock);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    unsigned char* buffer = nullptr;
    const std::uint32_t size = ZipPackageTestAccess::saveToMemory(env, *package, &buffer, status);
    ASSERT_NE(size, 0u);
    EXPECT_TRUE(env.holds(buffer));

    PackagePtr reopened(ZipPackageTestAccess::open(env, buffer, size, status));
    env.release(buffer);
    ASSERT_NE(reopened, nullptr);
    Velk::Serialization::ZipFolder* docs = reopened->getRoot()->getFolder(L"docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->getModificationTime(), kClock);
    ASSERT_NE(docs->getPart(L"a.txt"), nullptr);
    EXPECT_EQ(docs->getPart(L"a.txt")->getModificationTime(), kClock);
}

TEST(PackageEnv, OpenedPartsHoldMemoryOfTheEnvironmentUntilThePackageEnds)
{
    PackagePtr source = velk_test::createPackage();
    velk_test::addPart(*source->getRoot(), L"a.bin", std::string(3000, 'a'));
    velk_test::addPart(*source->getRoot()->createFolder(L"f"), L"b.bin", std::string(7000, 'b'));
    std::string bytes = velk_test::savedBytes(*source);

    velk_test::RecordingEnv env;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackagePtr package(ZipPackageTestAccess::open(env, reinterpret_cast<unsigned char*>(bytes.data()),
                                                  static_cast<unsigned int>(bytes.size()), status));
    ASSERT_NE(package, nullptr);
    const Velk::Serialization::ZipPart* parts[] = {package->getRoot()->getPart(L"a.bin"),
                                                   package->getRoot()->getFolder(L"f")->getPart(L"b.bin")};
    for (const Velk::Serialization::ZipPart* part : parts) {
        ASSERT_NE(part, nullptr);
        const CZipMemFile& content = ZipPartTestAccess::memFile(*part);
        EXPECT_EQ(&content.env(), &env);
        EXPECT_TRUE(env.holds(content.GetBuffer()));
    }
    EXPECT_EQ(env.liveBlocks(), 1u) << "the two small parts' contents share one block";
    package.reset();
    EXPECT_EQ(env.liveBlocks(), 0u);
}

} // namespace
