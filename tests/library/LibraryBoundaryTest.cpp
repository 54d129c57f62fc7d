// The shared library as a host meets it: linked as VelkArchive.dll (or
// libVelkArchive.so), through its public headers only.
#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

using Velk::Serialization::ZipPackage;

struct PackageDestroyer
{
    void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
};

// Seeking a part before its first byte is refused by the engine inside the
// library with CZipException; the host catches it by its type, which the
// library exports, and by std::exception.
TEST(LibraryBoundary, AnEngineExceptionRaisedInsideTheLibraryIsCaughtByType)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipCreateFailed;
    std::unique_ptr<ZipPackage, PackageDestroyer> package(ZipPackage::create(status));
    ASSERT_NE(package, nullptr);
    Velk::Serialization::ZipPart* part = package->getRoot()->createPart(L"p");
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->writeByteArray("abc", 3), 3u);

    bool caughtByType = false;
    try {
        part->seek(-1, Sarn::IBinaryStreamBase::eSeekBegin);
    } catch (const CZipException& e) {
        caughtByType = true;
        EXPECT_NE(std::string(e.what()), "");
        EXPECT_NE(e.GetCause(), CZipException::eGeneric);
    }
    EXPECT_TRUE(caughtByType);

    bool caughtAsStandard = false;
    try {
        part->seek(-4, Sarn::IBinaryStreamBase::eSeekEnd);
    } catch (const std::exception& e) {
        caughtAsStandard = dynamic_cast<const CZipException*>(&e) != nullptr;
    }
    EXPECT_TRUE(caughtAsStandard);
    // The part is still usable afterwards.
    EXPECT_EQ(part->seek(1, Sarn::IBinaryStreamBase::eSeekBegin), 1u);
}

} // namespace
