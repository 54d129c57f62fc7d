// The parts of an open share a few large blocks of memory for their
// contents: a part written or grown afterwards leaves its block with its
// content intact, a copy into another package shares the block, and the
// block goes back to the system when the last part holding it is gone,
// whichever package that part is in. A block the system refuses leaves
// every part a buffer of its own.
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/ZipFixture.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;
using Velk::Serialization::ZipPartTestAccess;

bool inBlock(const ZipPart& part)
{
    return ZipPartTestAccess::memFile(part).inBlock();
}

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Three parts of this size make one batch whose block is mapped.
constexpr std::size_t kPartBytes = 400u << 10;

std::vector<std::string> partContents()
{
    return {velk_test::repetitiveText(kPartBytes), velk_test::noiseBytes(kPartBytes, 7),
            velk_test::repetitiveText(kPartBytes + 5) + "end"};
}

std::string archiveOf(const std::vector<std::string>& contents)
{
    velk_test::ZipFixture zip;
    for (std::size_t i = 0; i < contents.size(); ++i)
        zip.addFile("part" + std::to_string(i), contents[i], i % 2 ? kStored : kDeflated);
    return zip.bytes();
}

ZipPart& partAt(ZipPackage& package, std::size_t index)
{
    ZipPart* part = package.getRoot()->getPart((L"part" + std::to_wstring(index)).c_str());
    EXPECT_NE(part, nullptr);
    return *part;
}

// How each part is changed after the open, and the content it then holds.
struct Change
{
    const char* name;
    std::function<void(ZipPart&)> apply;
    std::function<std::string(const std::string&)> expected;
};

const std::vector<Change>& changes()
{
    static const std::vector<Change> table = {
        {"overwrite in the middle",
         [](ZipPart& part) {
             part.seek(100, Sarn::IBinaryStreamBase::eSeekBegin);
             part.writeByteArray("XYZ", 3);
         },
         [](const std::string& old) { return old.substr(0, 100) + "XYZ" + old.substr(103); }},
        {"append",
         [](ZipPart& part) {
             part.seek(0, Sarn::IBinaryStreamBase::eSeekEnd);
             part.writeByteArray("tail", 4);
         },
         [](const std::string& old) { return old + "tail"; }},
        {"write past the end",
         [](ZipPart& part) {
             part.seek(static_cast<std::int64_t>(part.size()) + 3, Sarn::IBinaryStreamBase::eSeekBegin);
             part.writeByteArray("!", 1);
         },
         [](const std::string& old) { return old + std::string(3, '\0') + "!"; }},
    };
    return table;
}

TEST(PackageBlocks, APartChangedAfterTheOpenLeavesTheBlockWhichGoesWithTheLast)
{
    const std::vector<std::string> contents = partContents();
    const std::string archive = archiveOf(contents);
    for (std::size_t first = 0; first < changes().size(); ++first) {
        velk_test::FaultInjectingEnv env;
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        velk_test::PackagePtr package = velk_test::openFromBytes(env, archive, status);
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(env.mappedBlocks(), 1) << "one block for the batch of three parts";
        // Each part gets a different change, in turn; the block stays until
        // the last part has left it.
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const Change& change = changes()[(first + i) % changes().size()];
            change.apply(partAt(*package, i));
            EXPECT_EQ(velk_test::contentOf(partAt(*package, i)), change.expected(contents[i])) << change.name;
            EXPECT_FALSE(inBlock(partAt(*package, i))) << change.name;
            for (std::size_t other = i + 1; other < contents.size(); ++other) {
                EXPECT_EQ(velk_test::contentOf(partAt(*package, other)), contents[other]) << change.name;
                EXPECT_TRUE(inBlock(partAt(*package, other))) << change.name;
            }
            EXPECT_EQ(env.mappedBlocks(), i + 1 < contents.size() ? 1 : 0) << change.name;
        }
    }
}

TEST(PackageBlocks, AFileReadIntoAPartLeavesTheBlock)
{
    const std::vector<std::string> contents = partContents();
    velk_test::FaultInjectingEnv env;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::PackagePtr package = velk_test::openFromBytes(env, archiveOf(contents), status);
    ASSERT_NE(package, nullptr);
    // Written out and read back in: the part gets the file's bytes in a
    // buffer of its own.
    const velk_test::TempDir dir;
    const std::wstring path = velk_test::widen(dir.file("part.bin"));
    ASSERT_TRUE(partAt(*package, 1).writeToFile(path.c_str()));
    for (std::size_t i = 0; i < contents.size(); ++i)
        ASSERT_TRUE(partAt(*package, i).readFromFile(path.c_str()));
    EXPECT_EQ(env.mappedBlocks(), 0);
    for (std::size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(velk_test::contentOf(partAt(*package, i)), contents[1]);
}

TEST(PackageBlocks, CopiesShareTheBlockUntilTheLastPackageHoldingItGoes)
{
    const std::vector<std::string> contents = partContents();
    for (const bool sourceFirst : {true, false}) {
        velk_test::FaultInjectingEnv env;
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        velk_test::PackagePtr source = velk_test::openFromBytes(env, archiveOf(contents), status);
        ASSERT_NE(source, nullptr);
        velk_test::PackagePtr target = velk_test::createPackage();
        for (std::size_t i = 0; i < contents.size(); ++i)
            ASSERT_TRUE(partAt(*source, i).copyTo(target->getRoot()));
        // A copy within the source package shares it as well.
        ASSERT_TRUE(partAt(*source, 0).copyTo(source->getRoot()->createFolder(L"copies")));
        EXPECT_EQ(env.mappedBlocks(), 1);

        (sourceFirst ? source : target).reset();
        EXPECT_EQ(env.mappedBlocks(), 1) << "the other package still holds parts in it";
        velk_test::PackagePtr& left = sourceFirst ? target : source;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_EQ(velk_test::contentOf(partAt(*left, i)), contents[i]);
            EXPECT_TRUE(inBlock(partAt(*left, i)));
        }
        left.reset();
        EXPECT_EQ(env.mappedBlocks(), 0);
    }
}

TEST(PackageBlocks, ARefusedBlockLeavesEveryPartABufferOfItsOwn)
{
    const std::vector<std::string> contents = partContents();
    std::atomic<int> refused{0};
    // Refuses every allocation larger than a part: the block, and nothing
    // else the open needs.
    velk_test::FaultInjectingEnv env([&](std::uint64_t size) {
        if (size > kPartBytes + 1024) {
            ++refused;
            throw std::bad_alloc();
        }
    });
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::PackagePtr package = velk_test::openFromBytes(env, archiveOf(contents), status);
    ASSERT_NE(package, nullptr);
    EXPECT_GE(refused.load(), 1) << "the open asked for a block";
    EXPECT_EQ(env.mappedBlocks(), 0);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(velk_test::contentOf(partAt(*package, i)), contents[i]);
        EXPECT_FALSE(inBlock(partAt(*package, i)));
    }
}

} // namespace
