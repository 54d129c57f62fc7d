// A host's life with one package, over and over: open it, check what the
// last round wrote, edit it (rewrite a part, replace a generation folder,
// rename a part, copy a folder), save it and let it go. The rounds alternate
// between a file (open by path, save) and a buffer (open from bytes,
// saveToMemory). Memory stays flat: the heap in use and the resident set
// after the last round are what they were after round 100, give or take a
// little slack.
#include "tests/fixtures/TempDir.h"
#include "tests/reliability/PartBytes.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/reliability/SanitizedBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <unistd.h>

#ifdef VELK_TEST_SANITIZED
// The sanitizer's own allocator counts the bytes handed out and not yet
// freed (its quarantine aside).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using velk_test::contentOf;
using velk_test::PackageHandle;
using velk_test::TempDir;
using velk_test::ZipFolder;
using velk_test::ZipPackage;
using velk_test::ZipPart;
using velk_test::writeAll;

// About two seconds in a release build; under a sanitizer fewer rounds,
// still well past the round the memory is first measured at.
const int kRounds = velk_test::sanitizerScaled(1000, 300);
constexpr int kBaselineRound = 100;
constexpr int kJournalEntries = 8;
// Allowed growth from round 100 to the last, far below what a round
// allocates. The sanitizers count the bytes in use exactly; glibc's count
// also holds the blocks parked in its per-thread caches, which come and go
// with the threads that saving and opening run on.
const std::int64_t kHeapSlack = velk_test::kSanitizedBuild ? 32 * 1024 : 256 * 1024;
constexpr std::int64_t kResidentSlack = 4 * 1024 * 1024;

std::int64_t heapInUse()
{
#ifdef VELK_TEST_SANITIZED
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::int64_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// Round r's journal entry: a few kilobytes of text that differ per round.
std::string journalEntry(int round)
{
    std::string text;
    std::uint32_t state = static_cast<std::uint32_t>(round) * 2654435761u + 1u;
    const std::size_t length = 1024 + static_cast<std::size_t>(round % 7) * 512;
    while (text.size() < length) {
        state = state * 1664525u + 1013904223u;
        text += "round " + std::to_string(round) + " word " + std::to_string(state >> 20) + '\n';
    }
    return text;
}

std::wstring journalName(int round)
{
    return L"entry" + std::to_wstring(round % kJournalEntries);
}

std::wstring generationName(int round)
{
    return L"gen" + std::to_wstring(round);
}

// The package every round starts from: a journal folder and a template
// subtree that each round copies.
std::string initialArchive()
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const PackageHandle package(ZipPackage::create(status));
    ZipFolder* root = package->getRoot();
    root->createFolder(L"journal");
    ZipFolder* templ = root->createFolder(L"template");
    writeAll(*templ->createPart(L"readme.txt"), "the template's readme");
    writeAll(*templ->createFolder(L"nested")->createPart(L"data.bin"), std::string(2000, '\x5A'));
    writeAll(*root->createPart(L"rolling-even"), "renamed every round");
    return velk_test::saveBytes(*package, status);
}

// What the previous round left: its journal entry, its generation folder
// with the template copied in, the rolling part under the previous name.
void expectPreviousRound(ZipFolder& root, int round)
{
    const int previous = round - 1;
    ZipFolder* journal = root.getFolder(L"journal");
    ASSERT_NE(journal, nullptr);
    if (previous >= 0) {
        ZipPart* entry = journal->getPart(journalName(previous).c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(contentOf(*entry), journalEntry(previous));
        ZipFolder* generation = root.getFolder(generationName(previous).c_str());
        ASSERT_NE(generation, nullptr);
        ASSERT_NE(root.getFolder(L"template"), nullptr);
        ZipFolder* copied = generation->getFolder(L"template");
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(velk_test::treeDescription(*copied), velk_test::treeDescription(*root.getFolder(L"template")));
    }
    EXPECT_EQ(journal->parts(), static_cast<std::uint32_t>(std::min(round, kJournalEntries)));
    // One generation folder besides the journal and the template.
    EXPECT_EQ(root.folders(), previous >= 0 ? 3u : 2u);
    EXPECT_EQ(root.parts(), 1u);
}

void editForRound(ZipFolder& root, int round)
{
    // Creating a part that exists empties it, so this rewrites the entry.
    writeAll(*root.getFolder(L"journal")->createPart(journalName(round).c_str()), journalEntry(round));

    if (round > 0) {
        ASSERT_TRUE(root.deleteFolder(generationName(round - 1).c_str()));
    }
    ZipFolder* generation = root.createFolder(generationName(round).c_str());
    ASSERT_NE(generation, nullptr);
    ASSERT_TRUE(root.getFolder(L"template")->copyTo(generation));
    writeAll(*generation->createPart(L"note.txt"), "generation " + std::to_string(round));

    ZipPart* rolling = root.getPart(round % 2 == 0 ? L"rolling-even" : L"rolling-odd");
    ASSERT_NE(rolling, nullptr);
    rolling->setName(round % 2 == 0 ? L"rolling-odd" : L"rolling-even", false);
}

TEST(Soak, OpenEditSaveReopenKeepsMemoryFlat)
{
    const TempDir dir;
    const std::wstring path = dir.wideFile("soak.zip");
    std::string bytes = initialArchive();
    ASSERT_FALSE(bytes.empty());
    velk_test::writeFileBytes(dir.file("soak.zip"), bytes);

    std::int64_t baselineHeap = 0;
    std::int64_t baselineResident = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Even rounds go through the file, odd ones through a buffer; the
        // file always holds the latest save, so each kind follows the other.
        const bool throughFile = round % 2 == 0;
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        PackageHandle package = throughFile ? PackageHandle(ZipPackage::open(path.c_str(), status))
                                            : velk_test::openBytes(bytes, status);
        ASSERT_NE(package, nullptr);
        ASSERT_EQ(status, ZipPackage::eZipOk);
        ZipFolder& root = *package->getRoot();
        ASSERT_NO_FATAL_FAILURE(expectPreviousRound(root, round));
        ASSERT_NO_FATAL_FAILURE(editForRound(root, round));
        if (throughFile) {
            ASSERT_TRUE(package->save(status));
            ASSERT_EQ(status, ZipPackage::eZipOk);
            bytes = velk_test::readFileBytes(dir.file("soak.zip"));
        } else {
            bytes = velk_test::saveBytes(*package, status);
            ASSERT_EQ(status, ZipPackage::eZipOk);
            velk_test::writeFileBytes(dir.file("soak.zip"), bytes);
        }
        package.reset();

        if (round == kBaselineRound) {
            baselineHeap = heapInUse();
            baselineResident = residentBytes();
        }
    }

    const std::int64_t heap = heapInUse();
    const std::int64_t resident = residentBytes();
    RecordProperty("heap_at_round_100", std::to_string(baselineHeap));
    RecordProperty("heap_at_end", std::to_string(heap));
    RecordProperty("resident_at_round_100", std::to_string(baselineResident));
    RecordProperty("resident_at_end", std::to_string(resident));
    EXPECT_LE(heap - baselineHeap, kHeapSlack) << "heap in use after round 100: " << baselineHeap << ", at the end: " << heap;
    // Under a sanitizer the resident set also holds the freed blocks it keeps
    // in quarantine, so only the heap count is compared there.
    if (!velk_test::kSanitizedBuild) {
        EXPECT_LE(resident - baselineResident, kResidentSlack)
            << "resident after round 100: " << baselineResident << ", at the end: " << resident;
    }
}

} // namespace
