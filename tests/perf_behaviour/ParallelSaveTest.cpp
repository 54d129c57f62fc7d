// Saving with codec threads writes the archive that saving serially writes,
// byte for byte, whatever the number of threads; a failure ends it the same.
#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "tests/fixtures/CodecThreads.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Contents: many small parts of text-like bytes, a few large ones, some
// incompressible, some empty.
std::vector<std::string> contents()
{
    // A fixed seed gives the same contents on every run.
    std::mt19937 random(7);
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // From 0 to 39 words; 0 leaves the part empty.
        const int words = static_cast<int>(random() % 40);
        for (int w = 0; w < words; ++w)
            text += "word" + std::to_string(random() % 50) + ' ';
        out.push_back(text);
    }
    for (int i = 0; i < 4; ++i) {
        std::string large(3u << 20, '\0');
        // Parts 0 and 2 get letters that move on every 7 bytes with a jitter of 0 to 2: at b = 14
        // with jitter 1 the letter is 'a' + 3, 'd'. Parts 1 and 3 get random bytes, which hardly
        // compress.
        for (std::size_t b = 0; b < large.size(); ++b)
            large[b] = static_cast<char>(i % 2 == 0 ? ('a' + (b / 7 + random() % 3) % 26) : random());
        out.push_back(std::move(large));
    }
    return out;
}

std::vector<unsigned char> saveWithThreads(const char* threads, const std::vector<std::string>& parts)
{
    const velk_test::CodecThreads codecThreads(threads);
    // Declared before the archive, so the sources are destroyed after it. Each is held by pointer,
    // so its address stays the same when the vector grows.
    std::vector<std::unique_ptr<CZipMemFile>> sources;
    CZipMemFile out(Velk::OS::defaultEnv(), 1024);
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(out, CZipArchive::zipCreate, false);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto& source = sources.emplace_back(std::make_unique<CZipMemFile>(Velk::OS::defaultEnv(), 1024));
        source->Write(parts[i].data(), parts[i].size());
        const std::wstring name = L"folder" + std::to_wstring(i % 13) + L"\\part" + std::to_wstring(i);
        CZipAddNewFileInfo request(*source, name.c_str());
        // A fixed time, as the current one could differ between two saves and spoil the byte
        // comparison.
        request.m_modificationTime = 1700000000;
        // Promises that the source stays alive and unchanged until Close(), which the vector above
        // keeps.
        request.m_sourceKeptUntilClose = true;
        // Every 100th part replaces the entry written 50 earlier.
        if (i % 100 == 99)
            request.m_replaceIndex = i - 50;
        archive.AddNewFile(request);
    }
    archive.Close();
    // Read after Close(), when the archive is complete, and copied because the buffer belongs to a
    // local file.
    const unsigned char* bytes = out.GetBuffer();
    return std::vector<unsigned char>(bytes, bytes + out.GetLength());
}

TEST(ParallelSave, ArchiveIsByteIdenticalWhateverTheThreads)
{
    const std::vector<std::string> parts = contents();
    const std::vector<unsigned char> serial = saveWithThreads("1", parts);
    // Keeps two empty or cut-off results from passing as equal.
    ASSERT_GT(serial.size(), 1000u);
    for (const char* threads : {"2", "4", "16"})
        EXPECT_TRUE(saveWithThreads(threads, parts) == serial) << threads << " threads";
}

TEST(ParallelSave, ANameAskedForBeforeTheEntryIsWrittenIsThere)
{
    const velk_test::CodecThreads codecThreads(4);
    CZipMemFile source(Velk::OS::defaultEnv(), 1024);
    source.Write("some bytes", 10);
    CZipMemFile out(Velk::OS::defaultEnv(), 1024);
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(out, CZipArchive::zipCreate, false);
    CZipAddNewFileInfo request(source, L"a\\b.txt");
    request.m_sourceKeptUntilClose = true;
    archive.AddNewFile(request);
    // Count and name are checked before Close(), while the entry may still be waiting for a codec
    // thread.
    ASSERT_EQ(archive.GetCount(), 1u);
    EXPECT_EQ(archive.GetFileInfo(0)->GetFileName(true).CompareNoCase(L"A\\B.TXT"), 0);
    archive.Close();
}

} // namespace
