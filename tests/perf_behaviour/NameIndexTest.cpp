// Lookups through a folder's name index against a plain scan of its lists,
// over random sequences of creating, deleting, renaming (to colliding names,
// case variants and back), detaching and re-linking children.
#include <Velk/Serialization/ZipPackage.h>

#include "platform/os/VelkOS.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

namespace {

// Names that collide without regard to case, names of one letter more, and
// non-ASCII names whose case folding is not ASCII's.
const std::vector<std::wstring> kNames = {L"a",   L"A",      L"ab",       L"AB",       L"aB",  L"b",
                                          L"",    L"\u00c9t\u00e9", L"\u00e9T\u00c9", L"\u03a3", L"\u03c3", L"\u03c2",
                                          L"x\\y", L"X\\Y", L"\u212a", L"k"};

// The first child in list order whose name matches: what a lookup gives.
ZipFolder* scanFolders(const ZipFolder& folder, const wchar_t* name)
{
    // Asks for each child by position and compares without regard to case, so it doesn't go
    // through the lookups under test and can serve as their reference.
    for (std::uint32_t i = 0; i < folder.folders(); ++i) {
        if (Velk::OS::wcsicmp(folder.folder(i)->getName(), name) == 0)
            return folder.folder(i);
    }
    return nullptr;
}

ZipPart* scanParts(const ZipFolder& folder, const wchar_t* name)
{
    for (std::uint32_t i = 0; i < folder.parts(); ++i) {
        if (Velk::OS::wcsicmp(folder.part(i)->getName(), name) == 0)
            return folder.part(i);
    }
    return nullptr;
}

// Probes every name in the table, not just the one a step touched, so an index entry left behind
// under an old name shows up as well. A failed ASSERT leaves this function only; the calling loop
// goes on.
void expectLookupsMatchScan(ZipFolder& folder, std::size_t step)
{
    for (const std::wstring& name : kNames) {
        ASSERT_EQ(folder.getFolder(name.c_str()), scanFolders(folder, name.c_str()))
            << "folder lookup of '" << Velk::OS::toUtf8(name) << "' after step " << step;
        ASSERT_EQ(folder.getPart(name.c_str()), scanParts(folder, name.c_str()))
            << "part lookup of '" << Velk::OS::toUtf8(name) << "' after step " << step;
    }
}

// Lets a unique_ptr give the package back through ZipPackage::destroy, also when an ASSERT returns
// from the test early.
struct PackageDeleter
{
    void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
};

TEST(NameIndex, LookupsMatchAScanOverRandomOperations)
{
    // Each seed starts from an empty package and replays its own fixed sequence of 400 steps.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        std::unique_ptr<ZipPackage, PackageDeleter> package(ZipPackage::create(status));
        ASSERT_NE(package, nullptr);
        ZipFolder& folder = *package->getRoot();
        // At most one folder is out of the lists at a time. While this is not null the test owns
        // that folder; it is either linked back in or deleted at the end of the seed.
        ZipFolder* detached = nullptr;
        std::mt19937 random(seed);
        // The pointer goes into the constant table, so it stays valid after the call.
        const auto anyName = [&] { return kNames[random() % kNames.size()].c_str(); };

        for (std::size_t step = 0; step < 400; ++step) {
            // Nine outcomes: 0 to 7 have their own case and 8 falls to the default.
            switch (random() % 9) {
            case 0:
                folder.createFolder(anyName());
                break;
            case 1:
                folder.createPart(anyName());
                break;
            case 2:
                folder.deleteFolder(anyName());
                break;
            case 3:
                folder.deletePart(anyName());
                break;
            case 4: // renaming may make two children equal: the first in list order wins
                // An empty list is skipped, as there is no child to pick and the modulo would
                // divide by zero.
                if (folder.folders() != 0)
                    folder.folder(random() % folder.folders())->setName(anyName(), random() % 2 == 0);
                break;
            case 5:
                if (folder.parts() != 0)
                    folder.part(random() % folder.parts())->setName(anyName(), false);
                break;
            case 6: // a detached folder keeps its parent link; renaming it leaves the lists alone
                // The first time here takes a random folder out; later times rename that same
                // folder until it is linked back, so it can return under a name the index never
                // saw it with.
                if (detached == nullptr && folder.folders() != 0) {
                    detached = folder.folder(random() % folder.folders());
                    // The folder has to outlive its removal, since later steps rename it, link it
                    // back or delete it.
                    ASSERT_TRUE(folder.removeFolder(detached, false));
                } else if (detached != nullptr) {
                    detached->setName(anyName(), false);
                }
                break;
            case 7:
                // Ownership passes back to the tree only when the call succeeds. After a refusal
                // the test keeps the pointer, and a later step may try again.
                if (detached != nullptr && folder.addFolder(detached))
                    detached = nullptr;
                break;
            default: // part names are also cut through the tree building's path
                if (folder.parts() != 0) {
                    ZipPart* part = folder.part(random() % folder.parts());
                    // Joining two names gives ones outside the table and, with a backslash in
                    // them, path-like ones: "x\y" and "ab" make "x\yab".
                    part->setName((std::wstring(anyName()) + anyName()).c_str(), true);
                }
                break;
            }
            expectLookupsMatchScan(folder, step);
        }
        // A folder still detached is not in the root's list, so it is freed here, while the
        // package its parent link leads to still exists. Null is harmless to delete.
        delete detached;
    }
}

TEST(NameIndex, RenameBackAndCaseVariantsFindTheChildAgain)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    std::unique_ptr<ZipPackage, PackageDeleter> package(ZipPackage::create(status));
    ZipFolder& root = *package->getRoot();
    ZipFolder* first = root.createFolder(L"first");
    ZipFolder* second = root.createFolder(L"second");

    second->setName(L"FIRST", false); // now two children match "first"
    EXPECT_EQ(root.getFolder(L"First"), first);
    // Creating under a name that is already taken gives the existing first match and adds no third
    // folder.
    EXPECT_EQ(root.createFolder(L"first"), first);
    // The name given up must stop matching at once.
    EXPECT_EQ(root.getFolder(L"second"), nullptr);

    first->setName(L"other", false); // the second one is the only match left
    EXPECT_EQ(root.getFolder(L"first"), second);
    EXPECT_EQ(root.getFolder(L"OTHER"), first);

    // Both folders have now left the name "first", so neither may be found under it, while the old
    // name works again in any case.
    second->setName(L"second", false);
    EXPECT_EQ(root.getFolder(L"first"), nullptr);
    EXPECT_EQ(root.getFolder(L"SeCoNd"), second);
    EXPECT_TRUE(root.deleteFolder(L"other"));
    EXPECT_EQ(root.getFolder(L"other"), nullptr);
    // Deleting "other" moved "second" from position 0 up to the front of the list, so the new
    // folder is appended at position 1 and the count is 2 again.
    ZipFolder* again = root.createFolder(L"other");
    EXPECT_EQ(again, root.folder(1));
    EXPECT_EQ(root.getFolder(L"Other"), again);
    EXPECT_EQ(root.folders(), 2u);
}

TEST(NameIndex, ManyChildrenKeepTheirOrderAndAreAllFound)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    std::unique_ptr<ZipPackage, PackageDeleter> package(ZipPackage::create(status));
    ZipFolder& root = *package->getRoot();
    constexpr std::uint32_t kCount = 20000;
    for (std::uint32_t i = 0; i < kCount; ++i)
        root.createPart((L"part" + std::to_wstring(i)).c_str());
    // Removes the even-numbered half, each under a case variant of its name, from the front of the
    // list onwards.
    for (std::uint32_t i = 0; i < kCount; i += 2)
        ASSERT_TRUE(root.deletePart((L"PART" + std::to_wstring(i)).c_str()));
    ASSERT_EQ(root.parts(), kCount / 2);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ZipPart* found = root.getPart((L"Part" + std::to_wstring(i)).c_str());
        if (i % 2 == 0) {
            ASSERT_EQ(found, nullptr) << i;
        } else {
            // Only odd numbers are left, in their old order, so part i sits at i / 2: part 7
            // follows parts 1, 3 and 5 and is at position 3.
            ASSERT_EQ(found, root.part(i / 2)) << i;
        }
    }
}

} // namespace
