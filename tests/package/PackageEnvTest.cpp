// The environment a package's open or save is handed: the opened parts'
// memory comes from it and goes back to it, the save's time and its buffer
// come from it.
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/RecordingEnv.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// Packages whose save to memory, opened again and unchanged, is mostly
// kept bytes: names that take 1 to 4 bytes a character in UTF-8, deflated,
// stored and empty parts, folders with and without directory entries.
struct KeptShape
{
    const char* label;
    const wchar_t* folder;
    const wchar_t* names[3];
};

const KeptShape kKeptShapes[] = {
    {"ascii", L"include", {L"stdio.h", L"stdlib.h", L"sys_types_with_a_longer_name.h"}},
    {"two and three bytes", L"r\u00e9sum\u00e9", {L"\u00e9t\u00e9.txt", L"\u65e5\u672c\u8a9e.txt", L"\u0416.bin"}},
    {"four bytes", L"\U0001D11E", {L"\U0001F600\U0001F600.txt", L"a\U00010348.txt", L"\U0001F4A9"}},
};

PackagePtr keptShapePackage(const KeptShape& shape)
{
    PackagePtr package = velk_test::createPackage();
    Velk::Serialization::ZipFolder& folder = *package->getRoot()->createFolder(shape.folder);
    velk_test::addPart(folder, shape.names[0], velk_test::repetitiveText(50'000));
    velk_test::addPart(folder, shape.names[1], velk_test::noiseBytes(20'000, 7));
    velk_test::addPart(*package->getRoot(), shape.names[2], "");
    velk_test::addPart(*folder.createFolder(shape.names[2]), shape.names[0], velk_test::repetitiveText(300));
    return package;
}

// The package of `shape`, saved and opened again through an environment
// that records the size of every memory block it hands out.
class RecordedOpen
{
public:
    explicit RecordedOpen(const KeptShape& shape)
        : m_archive(velk_test::savedBytes(*keptShapePackage(shape))),
          m_env([this](std::uint64_t size) { m_blocks.push_back(size); })
    {
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        m_opened = velk_test::openFromBytes(m_env, m_archive, status);
    }

    const std::string& archive() const { return m_archive; }
    // The opened package; null when it did not open.
    ZipPackage* opened() const { return m_opened.get(); }
    // The sizes of the blocks that the last savedToMemory() took.
    const std::vector<std::uint64_t>& blocks() const { return m_blocks; }

    // The opened package saved into memory.
    std::string savedToMemory()
    {
        m_blocks.clear();
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        unsigned char* buffer = nullptr;
        const std::uint32_t size = ZipPackageTestAccess::saveToMemory(m_env, *m_opened, &buffer, status);
        EXPECT_NE(size, 0u);
        std::string saved(reinterpret_cast<const char*>(buffer), size);
        m_env.release(buffer);
        return saved;
    }

private:
    const std::string m_archive;
    std::vector<std::uint64_t> m_blocks;
    // Declared before the package, whose memory it gives back when it ends.
    velk_test::FaultInjectingEnv m_env;
    PackagePtr m_opened;
};

TEST(PackageEnv, TheSaveOfAnUnchangedPackageIntoMemoryTakesItsBufferOnce)
{
    for (const KeptShape& shape : kKeptShapes) {
        SCOPED_TRACE(shape.label);
        RecordedOpen open(shape);
        ASSERT_NE(open.opened(), nullptr);
        const std::string saved = open.savedToMemory();
        // One block of at least the archive's size: never grown, so never
        // copied.
        ASSERT_EQ(open.blocks().size(), 1u);
        EXPECT_GE(open.blocks()[0], saved.size());
        EXPECT_EQ(velk_test::readArchive(saved), velk_test::readArchive(open.archive()));
    }
}

TEST(PackageEnv, AChangedPartGrowsTheBufferOfTheSaveIntoMemoryPastWhatTheKeptBytesNeed)
{
    RecordedOpen open(kKeptShapes[0]);
    ASSERT_NE(open.opened(), nullptr);
    const std::string replacement = velk_test::noiseBytes(300'000, 11);
    Velk::Serialization::ZipPart* part = open.opened()->getRoot()->getFolder(L"include")->getPart(L"stdio.h");
    ASSERT_NE(part, nullptr);
    // Written over from the start and past the old end: the content is the
    // replacement alone.
    part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
    ASSERT_EQ(part->writeByteArray(replacement.data(), static_cast<std::uint32_t>(replacement.size())),
              replacement.size());

    const std::string saved = open.savedToMemory();
    EXPECT_GT(open.blocks().size(), 1u) << "the reservation counts only the unchanged parts' bytes";
    const std::vector<velk_test::ArchiveEntry> entries = velk_test::readArchive(saved);
    const auto changed = std::find_if(entries.begin(), entries.end(),
                                      [](const velk_test::ArchiveEntry& e) { return e.name == "include\\stdio.h"; });
    ASSERT_NE(changed, entries.end());
    EXPECT_EQ(changed->data, replacement);
}

} // namespace
