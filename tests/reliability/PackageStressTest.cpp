// Many threads on one package at once. In a few shared folders every thread
// creates, finds, counts, indexes and deletes folders and parts under names
// that all threads use, keeps parts of its own there that it writes and
// reads back, and copies a private subtree and a private part in and out.
// A pointer into a shared folder is only followed when the thread's own name
// reached it: any other child may be destroyed by another thread at any
// moment. Afterwards every list is consistent, every lock is free, and the
// package saves and reopens with the same tree.
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/reliability/PartBytes.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/reliability/SanitizedBuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velk_test::contentOf;
using velk_test::PackageHandle;
using velk_test::ZipFolder;
using velk_test::ZipPackage;
using velk_test::ZipPart;
using velk_test::writeAll;
using Access = Velk::Serialization::ZipFolderTestAccess;

constexpr int kThreads = 8;
// Rounds per thread: about two seconds in a release build; under a
// sanitizer a tenth of them.
const int kRounds = velk_test::sanitizerScaled(150000, 15000);
constexpr int kSharedFolders = 3;
constexpr int kCommonNames = 10;
constexpr int kOwnParts = 6;
constexpr std::size_t kOwnPartLimit = 4096;
constexpr std::uint32_t kFarIndex = 1u << 30;

// Common name n as thread `thread` spells it: the threads meet one another's
// nodes only through the lookup that ignores case.
std::wstring commonName(int n, int thread)
{
    return (thread % 2 == 0 ? L"common\u00E4" : L"COMMON\u00C4") + std::to_wstring(n);
}

std::wstring ownPartName(int thread, int k)
{
    return L"t" + std::to_wstring(thread) + L"-part" + std::to_wstring(k);
}

std::wstring sourceName(int thread)
{
    return L"t" + std::to_wstring(thread) + L"-source";
}

std::wstring sourcePartName(int thread)
{
    return L"t" + std::to_wstring(thread) + L"-sourcepart";
}

// Case folding for the names this test uses: ASCII and Latin-1 letters.
std::wstring folded(const wchar_t* name)
{
    std::wstring out(name);
    for (wchar_t& c : out) {
        if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = static_cast<wchar_t>(c + 0x20);
    }
    return out;
}

struct SharedPackage
{
    PackageHandle package;
    std::vector<ZipFolder*> shared;
    // Per thread: a private folder holding the subtree and the part it
    // copies; only that thread reaches them.
    std::vector<ZipFolder*> sources;
    std::vector<ZipPart*> sourceParts;
    std::vector<std::map<std::string, std::string>> sourceDescriptions;

    SharedPackage()
    {
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        package.reset(ZipPackage::create(status));
        ZipFolder* root = package->getRoot();
        for (int f = 0; f < kSharedFolders; ++f)
            shared.push_back(root->createFolder((L"shared" + std::to_wstring(f)).c_str()));
        for (int t = 0; t < kThreads; ++t) {
            ZipFolder* home = root->createFolder((L"private" + std::to_wstring(t)).c_str());
            ZipFolder* source = home->createFolder(sourceName(t).c_str());
            ZipFolder* inner = source->createFolder(L"inner");
            inner->createFolder(L"empty");
            writeAll(*source->createPart(L"top.bin"), "top of thread " + std::to_string(t));
            writeAll(*inner->createPart(L"deep.txt"), std::string(300 + t, static_cast<char>('a' + t)));
            ZipPart* sourcePart = home->createPart(sourcePartName(t).c_str());
            writeAll(*sourcePart, "the part thread " + std::to_string(t) + " copies");
            sources.push_back(source);
            sourceParts.push_back(sourcePart);
            sourceDescriptions.push_back(velk_test::treeDescription(*source));
        }
    }
};

// What one thread knows of its own nodes in the shared folders.
struct OwnModel
{
    std::map<std::pair<int, int>, std::string> parts; // (shared folder, k) -> content
    std::set<int> folderCopies;
    std::set<int> partCopies;
};

class Worker
{
public:
    Worker(SharedPackage& package, int thread, OwnModel& model)
        : m_package(package), m_thread(thread), m_model(model),
          m_random(static_cast<unsigned>(thread) * 104729u + 17u)
    {
    }

    void run()
    {
        for (int round = 0; round < kRounds; ++round) {
            const int f = static_cast<int>(m_random() % kSharedFolders);
            step(*m_package.shared[f], f);
        }
    }

private:
    void step(ZipFolder& folder, int f)
    {
        const std::wstring common = commonName(static_cast<int>(m_random() % kCommonNames), m_thread);
        switch (m_random() % 12) {
        case 0:
        case 1:
            EXPECT_NE(folder.createFolder(common.c_str()), nullptr);
            break;
        case 2:
            folder.deleteFolder(common.c_str());
            break;
        case 3:
            EXPECT_NE(folder.createPart(common.c_str()), nullptr);
            break;
        case 4:
            folder.deletePart(common.c_str());
            break;
        case 5:
            lookAround(folder, common, f);
            break;
        case 6:
        case 7:
            writeOwnPart(folder, f, static_cast<int>(m_random() % kOwnParts));
            break;
        case 8:
            deleteOwnPart(folder, f, static_cast<int>(m_random() % kOwnParts));
            break;
        case 9:
            toggleFolderCopy(folder, f);
            break;
        case 10:
            togglePartCopy(folder, f);
            break;
        default:
            EXPECT_EQ(folder.folder(kFarIndex), nullptr);
            EXPECT_EQ(folder.part(kFarIndex), nullptr);
            break;
        }
    }

    // Lookups, counts and indexing; what other threads own is only compared,
    // never followed.
    void lookAround(ZipFolder& folder, const std::wstring& common, int f)
    {
        (void)folder.getFolder(common.c_str());
        (void)folder.getPart(common.c_str());
        const std::uint32_t folders = folder.folders();
        const std::uint32_t parts = folder.parts();
        (void)folder.folder(static_cast<std::uint32_t>(m_random() % (folders + 1)));
        (void)folder.part(static_cast<std::uint32_t>(m_random() % (parts + 1)));
        // Its own nodes are where its model says, whatever the others do.
        const int k = static_cast<int>(m_random() % kOwnParts);
        EXPECT_EQ(folder.getPart(ownPartName(m_thread, k).c_str()) != nullptr, m_model.parts.count({f, k}) == 1);
        EXPECT_EQ(folder.getFolder(sourceName(m_thread).c_str()) != nullptr, m_model.folderCopies.count(f) == 1);
        EXPECT_EQ(folder.getPart(sourcePartName(m_thread).c_str()) != nullptr, m_model.partCopies.count(f) == 1);
    }

    void writeOwnPart(ZipFolder& folder, int f, int k)
    {
        const std::wstring name = ownPartName(m_thread, k);
        std::string& expected = m_model.parts[{f, k}];
        const std::string more = "<" + std::to_string(m_random()) + ">";
        ZipPart* part = nullptr;
        if (expected.size() + more.size() > kOwnPartLimit) {
            // Creating a part that exists empties it.
            part = folder.createPart(name.c_str());
            expected.clear();
        } else {
            part = folder.getPart(name.c_str());
            if (part == nullptr) {
                EXPECT_TRUE(expected.empty());
                part = folder.createPart(name.c_str());
            }
        }
        ASSERT_NE(part, nullptr);
        part->seek(0, Sarn::IBinaryStreamBase::eSeekEnd);
        writeAll(*part, more);
        expected += more;
        EXPECT_EQ(contentOf(*part), expected);
    }

    void deleteOwnPart(ZipFolder& folder, int f, int k)
    {
        const bool present = m_model.parts.erase({f, k}) == 1;
        EXPECT_EQ(folder.deletePart(ownPartName(m_thread, k).c_str()), present);
    }

    void toggleFolderCopy(ZipFolder& folder, int f)
    {
        const std::wstring name = sourceName(m_thread);
        if (m_model.folderCopies.erase(f) == 1) {
            EXPECT_TRUE(folder.deleteFolder(name.c_str()));
            return;
        }
        ASSERT_TRUE(m_package.sources[m_thread]->copyTo(&folder));
        m_model.folderCopies.insert(f);
        ZipFolder* copy = folder.getFolder(name.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getParent(), &folder);
        EXPECT_EQ(velk_test::treeDescription(*copy), m_package.sourceDescriptions[m_thread]);
        // A second copy into the same folder is refused.
        EXPECT_FALSE(m_package.sources[m_thread]->copyTo(&folder));
    }

    void togglePartCopy(ZipFolder& folder, int f)
    {
        const std::wstring name = sourcePartName(m_thread);
        if (m_model.partCopies.erase(f) == 1) {
            EXPECT_TRUE(folder.deletePart(name.c_str()));
            return;
        }
        ZipPart& source = *m_package.sourceParts[m_thread];
        ASSERT_TRUE(source.copyTo(&folder));
        m_model.partCopies.insert(f);
        ZipPart* copy = folder.getPart(name.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(contentOf(*copy), contentOf(source));
    }

    SharedPackage& m_package;
    const int m_thread;
    OwnModel& m_model;
    std::mt19937 m_random;
};

// Every list of the tree below `root`: names unique without regard to case,
// parent links naming the folder that lists the child, counts equal to the
// walk of the index, and the lock free.
void expectConsistent(ZipFolder& root)
{
    velk_test::forEachFolder(root, [](ZipFolder& folder, const std::string& path) {
        SCOPED_TRACE("folder '" + path + "'");
        EXPECT_EQ(Access::lock(folder).word(), 0u);
        std::set<std::wstring> folderNames;
        std::uint32_t walked = 0;
        for (; folder.folder(walked) != nullptr; ++walked) {
            ZipFolder* child = folder.folder(walked);
            EXPECT_EQ(child->getParent(), &folder);
            EXPECT_TRUE(folderNames.insert(folded(child->getName())).second) << velk_test::narrow(child->getName());
            EXPECT_EQ(folder.getFolder(child->getName()), child);
        }
        EXPECT_EQ(walked, folder.folders());
        std::set<std::wstring> partNames;
        walked = 0;
        for (; folder.part(walked) != nullptr; ++walked) {
            ZipPart* child = folder.part(walked);
            EXPECT_EQ(child->getParent(), &folder);
            EXPECT_TRUE(partNames.insert(folded(child->getName())).second) << velk_test::narrow(child->getName());
            EXPECT_EQ(folder.getPart(child->getName()), child);
        }
        EXPECT_EQ(walked, folder.parts());
    });
}

TEST(PackageStress, ManyThreadsOnOnePackageKeepItConsistent)
{
    SharedPackage package;
    std::vector<OwnModel> models(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&package, &models, t] { Worker(package, t, models[t]).run(); });
    for (std::thread& thread : threads)
        thread.join();

    ZipFolder& root = *package.package->getRoot();
    expectConsistent(root);

    // Every thread's own nodes are there with their content, and no more of
    // them.
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        for (int f = 0; f < kSharedFolders; ++f) {
            ZipFolder& folder = *package.shared[f];
            for (int k = 0; k < kOwnParts; ++k) {
                const auto expected = models[t].parts.find({f, k});
                ZipPart* part = folder.getPart(ownPartName(t, k).c_str());
                ASSERT_EQ(part != nullptr, expected != models[t].parts.end());
                if (part != nullptr) {
                    EXPECT_EQ(contentOf(*part), expected->second);
                }
            }
            ZipFolder* copy = folder.getFolder(sourceName(t).c_str());
            ASSERT_EQ(copy != nullptr, models[t].folderCopies.count(f) == 1);
            if (copy != nullptr) {
                EXPECT_EQ(velk_test::treeDescription(*copy), package.sourceDescriptions[t]);
            }
            EXPECT_EQ(folder.getPart(sourcePartName(t).c_str()) != nullptr, models[t].partCopies.count(f) == 1);
        }
        // The sources themselves are as they were built.
        EXPECT_EQ(velk_test::treeDescription(*package.sources[t]), package.sourceDescriptions[t]);
    }

    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const std::string saved = velk_test::saveBytes(*package.package, status);
    ASSERT_EQ(status, ZipPackage::eZipOk);
    const PackageHandle reopened = velk_test::openBytes(saved, status);
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(status, ZipPackage::eZipOk);
    expectConsistent(*reopened->getRoot());
    EXPECT_EQ(velk_test::treeDescription(*reopened->getRoot()), velk_test::treeDescription(root));
}

} // namespace
