// The early syncs of a file written to be synced at its end: they happen on
// their own thread as the writer goes on, the final sync still reports a
// failure that only an early one saw, and the bytes arrive as written.
#include "platform/os/EarlySyncFile.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using velk_test::TempDir;

// Passed to every EarlySyncFile here, with contents sized around it: 4096 bytes written bring an
// early sync, 4095 do not.
constexpr std::uint64_t kStep = 4096;

// A real file that counts its syncs (and the threads they came from), can
// fail one of them, and records the length of every copy it is given.
class ObservedFile final : public Velk::OS::File
{
public:
    explicit ObservedFile(std::unique_ptr<Velk::OS::File> file) : m_file(std::move(file)) {}

    std::error_code read(void* buffer, std::uint64_t count, std::uint64_t& moved) override
    {
        return m_file->read(buffer, count, moved);
    }
    std::error_code readAt(std::uint64_t offset, void* buffer, std::uint64_t count,
                           std::uint64_t& moved) const override
    {
        return m_file->readAt(offset, buffer, count, moved);
    }
    std::error_code write(const void* buffer, std::uint64_t count) override { return m_file->write(buffer, count); }
    std::error_code seek(std::int64_t offset, Velk::OS::SeekOrigin origin, std::uint64_t& position) override
    {
        return m_file->seek(offset, origin, position);
    }
    std::error_code position(std::uint64_t& position) const override { return m_file->position(position); }
    std::error_code size(std::uint64_t& size) const override { return m_file->size(size); }
    std::error_code truncate(std::uint64_t length) override { return m_file->truncate(length); }
    std::error_code copyFrom(const Velk::OS::File& source, std::uint64_t offset, std::uint64_t count) override
    {
        // Noted before the copy runs, so a failing one is listed too. No lock guards the list,
        // unlike the counters: read it only when no copy is under way.
        copyLengths.push_back(count);
        return m_file->copyFrom(source, offset, count);
    }
    std::error_code close() override { return m_file->close(); }

    std::error_code sync() override
    {
        // The real sync runs before the lock is taken, so a slow one holds up nobody who asks for
        // the counts, and a sync that is counted has already finished.
        const std::error_code result = m_file->sync();
        const std::lock_guard<std::mutex> held(m_lock);
        ++m_syncs;
        if (std::this_thread::get_id() != writer)
            ++m_syncsOffTheWriter;
        m_synced.notify_all();
        // The count was raised above, so the first sync compares as 1 and a failingSync of 0
        // matches none. The bytes were really synced; only the result is replaced.
        return m_syncs == failingSync ? std::make_error_code(std::errc::io_error) : result;
    }

    // Waits until `count` syncs were made (at most 20 s); gives how many.
    int waitForSyncs(int count)
    {
        std::unique_lock<std::mutex> held(m_lock);
        m_synced.wait_for(held, std::chrono::seconds(20), [&] { return m_syncs >= count; });
        // After a timeout this is less than `count`, and it is more if extra syncs came, so the
        // tests compare it for equality to catch both.
        return m_syncs;
    }
    int syncsOffTheWriter()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return m_syncsOffTheWriter;
    }

    // Taken where the object is constructed, so createFile must be called on the thread that later
    // writes.
    std::thread::id writer = std::this_thread::get_id();
    // Set it before the first write: sync() reads it, possibly on another thread, and the setter
    // takes no lock.
    int failingSync = 0; // 1 for the first sync, 0 for none
    std::vector<std::uint64_t> copyLengths;

private:
    std::unique_ptr<Velk::OS::File> m_file;
    std::mutex m_lock;
    std::condition_variable m_synced;
    int m_syncs = 0;
    int m_syncsOffTheWriter = 0;
};

// Gives null when the file can't be opened. EXPECT_FALSE only records that and goes on, so each
// test asserts the pointer before using it.
std::unique_ptr<ObservedFile> createFile(const std::string& path)
{
    std::unique_ptr<Velk::OS::File> file;
    EXPECT_FALSE(Velk::OS::defaultEnv().openFile(path, Velk::OS::FileAccess::readWrite,
                                                 Velk::OS::FileCreation::createOrTruncate, file));
    return file ? std::make_unique<ObservedFile>(std::move(file)) : nullptr;
}

// The bytes repeat every 251, which does not divide kStep: the second step starts 80 further into
// the pattern than the first (4096 = 16 * 251 + 80). Steps swapped or written twice therefore show
// up in a comparison.
std::string patternOf(std::uint64_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i % 251);
    return bytes;
}

TEST(EarlySyncFile, AStepWrittenIsSyncedOnAnotherThreadWhileTheWriterGoesOn)
{
    // Declared first so that it is destroyed last, after the files in it. `observed` likewise
    // stands before the EarlySyncFile that is given a reference to it.
    TempDir dir;
    const auto observed = createFile(dir.file("out.bin"));
    ASSERT_NE(observed, nullptr);
    const std::string first = patternOf(kStep, 'a');
    const std::string second = patternOf(kStep / 2, 'k');
    Velk::OS::EarlySyncFile file(*observed, kStep);
    ASSERT_FALSE(file.write(first.data(), first.size()));
    // Nobody calls sync; a step's worth was written, so one comes anyway.
    EXPECT_EQ(observed->waitForSyncs(1), 1);
    EXPECT_EQ(observed->syncsOffTheWriter(), 1);
    ASSERT_FALSE(file.write(second.data(), second.size()));
    EXPECT_FALSE(file.sync());
    // Exactly two also shows that the half step written after the first sync brought no early sync
    // of its own.
    EXPECT_EQ(observed->waitForSyncs(2), 2); // the final sync, on the writer's thread
    EXPECT_EQ(observed->syncsOffTheWriter(), 1);
    EXPECT_FALSE(file.close());
    EXPECT_EQ(velk_test::readFileBytes(dir.file("out.bin")), first + second);
}

TEST(EarlySyncFile, AFileBelowAStepIsSyncedOnlyAtItsEnd)
{
    TempDir dir;
    const auto observed = createFile(dir.file("out.bin"));
    ASSERT_NE(observed, nullptr);
    // One byte short of a step, the largest size that must not start an early sync.
    const std::string bytes = patternOf(kStep - 1, 'a');
    Velk::OS::EarlySyncFile file(*observed, kStep);
    ASSERT_FALSE(file.write(bytes.data(), bytes.size()));
    EXPECT_FALSE(file.sync());
    EXPECT_EQ(observed->waitForSyncs(1), 1);
    EXPECT_EQ(observed->syncsOffTheWriter(), 0);
    EXPECT_FALSE(file.close());
    EXPECT_EQ(velk_test::readFileBytes(dir.file("out.bin")), bytes);
}

TEST(EarlySyncFile, AFailedEarlySyncFailsTheFinalSyncThatSucceeds)
{
    TempDir dir;
    const auto observed = createFile(dir.file("out.bin"));
    ASSERT_NE(observed, nullptr);
    observed->failingSync = 1;
    const std::string bytes = patternOf(kStep, 'a');
    Velk::OS::EarlySyncFile file(*observed, kStep);
    ASSERT_FALSE(file.write(bytes.data(), bytes.size()));
    // The writes below must come after the failing sync was made, or they would not show what
    // follows a failure.
    ASSERT_EQ(observed->waitForSyncs(1), 1);
    // After the failure nothing more is synced early, however much follows.
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(file.write(bytes.data(), bytes.size()));
    // The file's own second sync succeeds, since only the first is set to fail, so this error can
    // only be the one kept from the early sync.
    EXPECT_EQ(file.sync(), std::make_error_code(std::errc::io_error));
    // Five steps were written in all, yet there are two syncs: the failed early one and the final
    // one.
    EXPECT_EQ(observed->waitForSyncs(2), 2);
    EXPECT_EQ(observed->syncsOffTheWriter(), 1);
    EXPECT_FALSE(file.close());
}

TEST(EarlySyncFile, ACopyGoesAStepAtATime)
{
    TempDir dir;
    const std::string source = patternOf(5 * kStep + kStep / 2, 'c');
    velk_test::writeFileBytes(dir.file("source.bin"), source);
    std::unique_ptr<Velk::OS::File> from;
    ASSERT_FALSE(Velk::OS::defaultEnv().openFile(dir.file("source.bin"), Velk::OS::FileAccess::read,
                                                 Velk::OS::FileCreation::existing, from));
    const auto observed = createFile(dir.file("out.bin"));
    ASSERT_NE(observed, nullptr);
    Velk::OS::EarlySyncFile file(*observed, kStep);
    // Four bytes ahead of the copy put it off a step boundary, and the lengths expected below are
    // still whole steps counted from the copy's own start.
    ASSERT_FALSE(file.write("head", 4));
    ASSERT_FALSE(file.copyFrom(*from, 100, source.size() - 100));
    // The source has 22528 bytes, and 22428 are copied from offset 100: five steps make 20480,
    // which leaves 1948, or kStep / 2 - 100.
    EXPECT_EQ(observed->copyLengths,
              (std::vector<std::uint64_t>{kStep, kStep, kStep, kStep, kStep, kStep / 2 - 100}));
    EXPECT_FALSE(file.sync());
    EXPECT_FALSE(file.close());
    EXPECT_EQ(velk_test::readFileBytes(dir.file("out.bin")), "head" + source.substr(100));
}

} // namespace
