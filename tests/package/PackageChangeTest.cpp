// What a save writes for a loaded part: while no byte of it changed, the
// entry as it was read (its compressed bytes, CRC-32 and time); after any
// way of changing its bytes, the new content, never the stale kept bytes.
#include "platform/os/Env.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;
using Velk::Serialization::ZipPartTestAccess;
using velk_test::PackagePtr;
using velk_test::TempDir;
using Package = Velk::Serialization::ZipPackage;

// 2010-01-01 00:00:00 UTC and 2001-02-03 04:05:06 UTC: times no clock of a
// test run gives.
constexpr std::int64_t kPartTime = 1262304000;
constexpr std::int64_t kOtherTime = 981173106;

// Compressible, so that the entry is deflated and its kept bytes differ from
// its content.
const std::string kOriginal = [] {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + " of the original content\n";
    return text;
}();
const std::string kOther(3000, 'o');

// An archive with the part `doc\text.txt` (kOriginal) and `other.bin`
// (kOther), both with a time of their own.
std::string sourceArchive()
{
    PackagePtr package = velk_test::createPackage();
    ZipFolder& root = *package->getRoot();
    ZipPart& text = velk_test::addPart(*root.createFolder(L"doc"), L"text.txt", kOriginal);
    text.setModificationTime(kPartTime);
    velk_test::addPart(root, L"other.bin", kOther).setModificationTime(kOtherTime);
    return velk_test::savedBytes(*package);
}

PackagePtr opened(const std::string& bytes)
{
    Package::EZipStatus status = Package::eZipOk;
    PackagePtr package = velk_test::openFromBytes(bytes, status);
    EXPECT_EQ(status, Package::eZipOk);
    return package;
}

std::string entryData(const std::string& archive, const std::string& name)
{
    for (const velk_test::ArchiveEntry& entry : velk_test::readArchive(archive)) {
        if (entry.name == name)
            return entry.data;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// One way of changing the part `doc\text.txt`; it gives the content the
// part then holds.
struct ChangeCase
{
    const char* name;
    std::function<std::string(ZipFolder& root, ZipPart& part, const TempDir& dir)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Bytes that a memory file is attached to: they must outlive the save.
unsigned char attachedBytes[] = "attached, foreign bytes";

const ChangeCase kChanges[] = {
    {"StreamWriteOverSameLength",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         part.seek(5, Sarn::IBinaryStreamBase::eSeekBegin);
         part.writeByteArray("X", 1);
         return kOriginal.substr(0, 5) + "X" + kOriginal.substr(6);
     }},
    {"StreamWriteAppends",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         part.seek(0, Sarn::IBinaryStreamBase::eSeekEnd);
         part.writeByteArray("tail", 4);
         return kOriginal + "tail";
     }},
    {"TypedWrite",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         part.seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
         const std::uint32_t value = 0x41424344;
         part.write(value);
         return std::string("DCBA") + kOriginal.substr(4);
     }},
    {"TypedArrayWrite",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         part.seek(2, Sarn::IBinaryStreamBase::eSeekBegin);
         const bool flags[] = {true, false, true};
         part.write(flags, 3);
         return kOriginal.substr(0, 2) + std::string("\1\0\1", 3) + kOriginal.substr(5);
     }},
    {"ReadFromFileOfTheSameLength",
     [](ZipFolder&, ZipPart& part, const TempDir& dir) {
         const std::string replacement(kOriginal.size(), 'r');
         velk_test::writeFileBytes(dir.file("same.txt"), replacement);
         EXPECT_TRUE(part.readFromFile(dir.wideFile("same.txt").c_str()));
         return replacement;
     }},
    {"CopyIntoThePartsPlace",
     [](ZipFolder& root, ZipPart&, const TempDir&) {
         // The part goes; a loaded part of another content takes its name
         // and place, and is written as that part was.
         ZipFolder& doc = *root.getFolder(L"doc");
         EXPECT_TRUE(doc.deletePart(L"text.txt"));
         ZipPart& other = *root.getPart(L"other.bin");
         EXPECT_TRUE(other.copyTo(&doc));
         doc.getPart(L"other.bin")->setName(L"text.txt", false);
         return kOther;
     }},
    {"StorageWriteStreamTruncating",
     [](ZipFolder& root, ZipPart&, const TempDir&) {
         Sarn::IWriteStreamBase* stream = root.getFolder(L"doc")->openWriteStream(L"text.txt", false, false, true);
         EXPECT_NE(stream, nullptr);
         return std::string();
     }},
    {"StorageWriteStreamWriting",
     [](ZipFolder& root, ZipPart&, const TempDir&) {
         Sarn::IWriteStreamBase* stream = root.getFolder(L"doc")->openWriteStream(L"text.txt", false, false, false);
         auto* binary = dynamic_cast<Sarn::IBinaryWriteStream*>(stream);
         EXPECT_NE(binary, nullptr);
         binary->writeByteArray("new", 3);
         return std::string("new") + kOriginal.substr(3);
     }},
    {"MemoryFileWrite",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         CZipMemFile& file = ZipPartTestAccess::memFile(part);
         file.Seek(1, CZipAbstractFile::begin);
         file.Write("Y", 1);
         return kOriginal.substr(0, 1) + "Y" + kOriginal.substr(2);
     }},
    {"MemoryFileSetLength",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         ZipPartTestAccess::memFile(part).SetLength(10);
         return kOriginal.substr(0, 10);
     }},
    {"MemoryFileAttach",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         const std::size_t length = std::strlen(reinterpret_cast<const char*>(attachedBytes));
         ZipPartTestAccess::memFile(part).Attach(attachedBytes, length, 0);
         return std::string(reinterpret_cast<const char*>(attachedBytes), length);
     }},
    {"MemoryFileDetach",
     [](ZipFolder&, ZipPart& part, const TempDir&) {
         Velk::OS::defaultEnv().release(ZipPartTestAccess::memFile(part).Detach());
         return std::string();
     }},
};

class PartChange : public ::testing::TestWithParam<ChangeCase>
{};

TEST_P(PartChange, SaveWritesTheNewContentWithTheTimeOfTheSave)
{
    const std::string source = sourceArchive();
    PackagePtr package = opened(source);
    ZipFolder& root = *package->getRoot();
    ZipPart& part = *root.getFolder(L"doc")->getPart(L"text.txt");
    ASSERT_EQ(part.getModificationTime(), kPartTime);

    TempDir dir;
    const std::string expected = GetParam().change(root, part, dir);
    ASSERT_NE(expected, kOriginal);
    const ZipPart& changed = *root.getFolder(L"doc")->getPart(L"text.txt");
    // Only the copy brings a loaded, unchanged content, with its own time.
    const bool copied = expected == kOther;
    EXPECT_EQ(changed.getModificationTime(), copied ? kOtherTime : ZipData::kTimeOfSave);

    const std::string saved = velk_test::savedBytes(*package);
    EXPECT_EQ(entryData(saved, "doc\\text.txt"), expected);
    EXPECT_EQ(entryData(saved, "other.bin"), kOther);
    // And once more after a second open: the new content is now the kept one.
    PackagePtr reopened = opened(saved);
    EXPECT_EQ(entryData(velk_test::savedBytes(*reopened), "doc\\text.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, PartChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// A part copied into another package carries its kept entry, which outlives
// the package it was read into.
TEST(PartUnchanged, CopyIntoAnotherPackageCarriesTheEntry)
{
    PackagePtr target = velk_test::createPackage();
    {
        PackagePtr source = opened(sourceArchive());
        ASSERT_TRUE(source->getRoot()->getFolder(L"doc")->copyTo(target->getRoot()));
    }
    const ZipPart& copy = *target->getRoot()->getFolder(L"doc")->getPart(L"text.txt");
    EXPECT_EQ(copy.getModificationTime(), kPartTime);
    const std::string saved = velk_test::savedBytes(*target);
    EXPECT_EQ(entryData(saved, "doc\\text.txt"), kOriginal);
    EXPECT_EQ(opened(saved)->getRoot()->getFolder(L"doc")->getPart(L"text.txt")->getModificationTime(), kPartTime);
}

// Reading, seeking, read streams, sub-streams, renaming and moving leave a
// part unchanged: its entry goes out as it was read, byte for byte.
TEST(PartUnchanged, ReadsRenamesAndMovesKeepTheEntryAsItWas)
{
    const std::string source = sourceArchive();
    PackagePtr package = opened(source);
    ZipFolder& root = *package->getRoot();
    ZipPart& part = *root.getFolder(L"doc")->getPart(L"text.txt");

    std::vector<char> buffer(kOriginal.size());
    unsigned int length = static_cast<unsigned int>(buffer.size());
    part.readByteArray(buffer.data(), length);
    std::uint32_t value = 0;
    part.seek(8, Sarn::IBinaryStreamBase::eSeekBegin);
    EXPECT_TRUE(part.read(value));
    Sarn::IBinaryReadStream* window = part.makeSubStream(4, 16);
    unsigned int windowLength = 16;
    window->readByteArray(buffer.data(), windowLength);
    window->deleteSubStream();
    EXPECT_NE(root.getFolder(L"doc")->openReadStream(L"text.txt", false, false, true), nullptr);
    EXPECT_EQ(part.getModificationTime(), kPartTime);

    // Saved unchanged: the same archive again.
    EXPECT_EQ(velk_test::savedBytes(*package), source);

    // Renamed and moved into another folder: the same entry under the new
    // name, with the kept time.
    part.setName(L"renamed.txt", false);
    ZipFolder& moved = *root.createFolder(L"moved");
    ASSERT_TRUE(root.getFolder(L"doc")->copyTo(&moved));
    ASSERT_TRUE(root.deleteFolder(L"doc"));
    EXPECT_EQ(moved.getFolder(L"doc")->getPart(L"renamed.txt")->getModificationTime(), kPartTime);
    const std::string saved = velk_test::savedBytes(*package);
    EXPECT_EQ(entryData(saved, "moved\\doc\\renamed.txt"), kOriginal);
    // The entry's bytes after its name (its time field and data) are the
    // original's.
    const std::string originalTail = source.substr(source.find("doc/text.txt") + std::strlen("doc/text.txt"), 64);
    EXPECT_NE(saved.find(originalTail), std::string::npos);
}

} // namespace
