// Several threads reading the entries of one catalog at once each get every
// entry's exact bytes, from a file and from a buffer.
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/ZipFixture.h"

#include <Velk/Serialization/ZipCatalog.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Velk::Serialization::ZipCatalog;
using velk_test::ZipFixture;

// Reads and describes the entries of one shared catalog from several threads and compares the
// results with what the fixture put in, or with what a single thread got from a second catalog.
// The archive, the catalogs and the result tables are complete before a thread starts, and each
// thread writes only its own row of results, so the tests take no lock. The rows are checked after
// the threads are joined, which also keeps the locals captured by reference alive while they are
// used.
TEST(CatalogConcurrency, ThreadsReadEntriesSideBySide)
{
    constexpr int kEntries = 24;
    constexpr int kThreads = 4;
    ZipFixture zip;
    std::vector<std::string> contents;
    for (int i = 0; i < kEntries; ++i) {
        std::string content;
        // Content grows by whole lines until it reaches its target: 300000 bytes for entry 0,
        // 323000 for entry 23. The index in every line makes the contents differ, so bytes
        // delivered from another entry would show.
        while (content.size() < 300000u + static_cast<unsigned>(i) * 1000)
            content += "entry " + std::to_string(i) + " line " + std::to_string(content.size()) + "\n";
        // Entries 0, 3, 6 and so on are stored (method 0), the others deflated (method 8), so both
        // ways of reading run at the same time.
        zip.addFile("e" + std::to_string(i), content, i % 3 == 0 ? 0 : 8);
        contents.push_back(std::move(content));
    }
    velk_test::TempDir dir;
    zip.writeTo(dir.file("a.zip"));
    const std::string bytes = zip.bytes();

    std::string fault;
    using CatalogPtr = std::unique_ptr<ZipCatalog, void (*)(ZipCatalog*)>;
    const CatalogPtr fromFile(ZipCatalog::open(dir.wideFile("a.zip").c_str(), fault), &ZipCatalog::destroy);
    ASSERT_TRUE(fromFile) << fault;
    const CatalogPtr fromBuffer(
        ZipCatalog::open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), fault),
        &ZipCatalog::destroy);
    ASSERT_TRUE(fromBuffer) << fault;

    for (const ZipCatalog* catalog : {fromFile.get(), fromBuffer.get()}) {
        // Per thread and entry: whether it read its exact bytes.
        std::vector<std::vector<char>> exact(kThreads, std::vector<char>(kEntries, 0));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop changes it while the threads
            // run; the rest is shared by reference.
            threads.emplace_back([&, t] {
                for (int k = 0; k < kEntries; ++k) {
                    // Each thread starts at another entry.
                    const int i = (k + t * 5) % kEntries;
                    std::string data;
                    std::string readFault;
                    const bool read = catalog->read(
                        static_cast<std::uint64_t>(i),
                        [&](const unsigned char* piece, std::size_t size) {
                            data.append(reinterpret_cast<const char*>(piece), size);
                            return true;
                        },
                        readFault);
                    // Results are chars rather than bools: vector<bool> packs several into one
                    // word, and threads writing neighbouring bits would race.
                    exact[t][i] = read && data == contents[i];
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(exact[t], std::vector<char>(kEntries, 1)) << "thread " << t;
    }
}

} // namespace

namespace {

// Threads that describe, name and read the entries of one catalog at once,
// and make its table at once, each get what one thread alone gets.
TEST(CatalogConcurrency, ThreadsDescribeEntriesSideBySide)
{
    constexpr int kEntries = 300;
    constexpr int kThreads = 6;
    ZipFixture zip;
    for (int i = 0; i < kEntries; ++i) {
        velk_test::FixtureEntry& entry =
            zip.addFile("d" + std::to_string(i % 7) + "/e" + std::to_string(i), "entry " + std::to_string(i), i % 2 ? 8 : 0);
        // Entries 3, 53 and so on up to 253 carry another name in their local header, so their
        // lines hold a fault that comes from reading.
        if (i % 50 == 3)
            entry.localName = "elsewhere";
        // Entries 9, 59 and so on up to 259 get an extra field that declares 0x40 = 64 bytes with
        // none following. The length 4 is given because the zero bytes would otherwise end the
        // string early.
        if (i % 50 == 9)
            entry.centralExtra = std::string("\x01\x00\x40\x00", 4);
    }
    const std::string bytes = zip.bytes();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string fault;
    using CatalogPtr = std::unique_ptr<ZipCatalog, void (*)(ZipCatalog*)>;
    // The expected lines come from a catalog of their own, so the shared one has answered nothing,
    // and has had no entry() call, when the threads start.
    const CatalogPtr alone(ZipCatalog::open(data, bytes.size(), fault), &ZipCatalog::destroy);
    ASSERT_TRUE(alone) << fault;
    const CatalogPtr shared(ZipCatalog::open(data, bytes.size(), fault), &ZipCatalog::destroy);
    ASSERT_TRUE(shared) << fault;

    // One line per entry: its description and how reading it ends.
    const auto lineOf = [](const ZipCatalog& catalog, const Velk::Serialization::ZipCatalogEntry& entry, int i) {
        std::string content;
        std::string readFault;
        // The returned bool is dropped because the fault text and whatever content arrived both go
        // into the line, so failed reads are compared too.
        catalog.read(
            static_cast<std::uint64_t>(i),
            [&](const unsigned char* piece, std::size_t size) {
                content.append(reinterpret_cast<const char*>(piece), size);
                return true;
            },
            readFault);
        return std::string(entry.name.begin(), entry.name.end()) + "|" + std::to_string(entry.size) + "|" +
               std::to_string(entry.modificationTime) + "|" + std::to_string(entry.mode) + "|" + entry.fault + "|" +
               content + "|" + readFault;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < kEntries; ++i)
        expected.push_back(lineOf(*alone, alone->describe(static_cast<std::uint64_t>(i)), i));

    std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(kEntries));
    std::vector<std::vector<char>> agreed(kThreads, std::vector<char>(kEntries, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEntries; ++k) {
                // Starting points lie 37 entries apart (0, 37, 74, 111, 148, 185), and the
                // remainder wraps each thread round to cover all 300.
                const int i = (k + t * 37) % kEntries;
                const auto index = static_cast<std::uint64_t>(i);
                // Half the threads go through the table, made by whichever
                // comes first.
                const Velk::Serialization::ZipCatalogEntry entry =
                    t % 2 ? shared->describe(index) : *shared->entry(index);
                seen[t][i] = lineOf(*shared, entry, i);
                // The name decoded on its own must match the one in the description, while other
                // threads do the same.
                agreed[t][i] = shared->name(index) == entry.name;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], expected) << "thread " << t;
        EXPECT_EQ(agreed[t], std::vector<char>(kEntries, 1)) << "thread " << t;
    }
}

} // namespace
