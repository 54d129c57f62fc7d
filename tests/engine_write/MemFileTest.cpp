// The in-memory file: growth, positions, foreign bytes, hand-over,
// allocation failures and the environment its memory comes from.
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/RecordingEnv.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// A file without a buffer gives a null pointer, which must not reach the string constructor.
std::string contentOf(const CZipMemFile& file)
{
    const unsigned char* data = file.GetDirectData();
    return data ? std::string(reinterpret_cast<const char*>(data), file.GetLength()) : std::string();
}

void writeText(CZipMemFile& file, const std::string& text)
{
    file.Write(text.data(), text.size());
}

// True when `file` refuses to grow by a byte, as a file over foreign bytes
// does; its content and position are as they were afterwards.
bool refusesToGrow(CZipMemFile& file)
{
    const std::uint64_t position = file.GetPosition();
    const std::uint64_t length = file.GetLength();
    // Only a write at the very end needs a new byte; anywhere earlier it would just overwrite
    // content.
    file.Seek(0, CZipAbstractFile::end);
    bool refused = false;
    try {
        writeText(file, "+");
        // Reached only when the write went through: cuts the extra byte off again. The buffer may
        // stay larger than before, so check GetBufferSize before calling this.
        file.SetLength(length);
    } catch (const CZipException&) {
        refused = true;
    }
    // Needed on both paths, since the probe itself moved the position to the end.
    file.Seek(static_cast<std::int64_t>(position), CZipAbstractFile::begin);
    return refused;
}

// One file made with step `growBy`, the writes done on it and the capacity expected after the last
// of them.
struct GrowthCase
{
    const char* name;
    std::uint64_t growBy;
    std::vector<std::uint64_t> writes; // sizes written one after the other
    std::uint64_t expectedBufferSize;
};

class MemFileGrowth : public ::testing::TestWithParam<GrowthCase>
{
};

// Each size is a separate Write, so the buffer can grow several times and the result depends on
// the sequence, not only on the total. Length and position follow the bytes written, while the
// capacity may be larger.
TEST_P(MemFileGrowth, AllocatesInWholeStepsOfAtLeastTheNeed)
{
    const GrowthCase& c = GetParam();
    CZipMemFile file(Velk::OS::defaultEnv(), c.growBy);
    std::uint64_t total = 0;
    for (std::uint64_t size : c.writes) {
        std::vector<unsigned char> bytes(size, 0xAB);
        file.Write(bytes.data(), bytes.size());
        total += size;
    }
    EXPECT_EQ(file.GetLength(), total);
    EXPECT_EQ(file.GetPosition(), total);
    EXPECT_EQ(file.GetBufferSize(), c.expectedBufferSize);
}

// The expected capacity is the larger of the need and one and a half times the old capacity,
// rounded up to whole steps. In "needBeatsOneStep" the need is 5010 against 1536, which gives 5 x
// 1024 = 5120. In "oddStep" the fourth byte no longer fits in 3, and the next multiple of 3 that
// holds 4 is 6. With step 0 nothing is rounded: 7, then 10.
INSTANTIATE_TEST_SUITE_P(Table, MemFileGrowth,
                         ::testing::Values(GrowthCase{"oneStep", 1024, {1}, 1024},
                                           GrowthCase{"exactlyOneStep", 1024, {1024}, 1024},
                                           GrowthCase{"roundedUpToSteps", 1024, {1025}, 2048},
                                           GrowthCase{"oneStepMore", 1024, {1000, 100}, 2048},
                                           GrowthCase{"needBeatsOneStep", 1024, {10, 5000}, 5120},
                                           GrowthCase{"fitsWithoutGrowth", 4096, {1, 1, 1}, 4096},
                                           GrowthCase{"stepZeroTakesTheNeed", 0, {7, 3}, 10},
                                           GrowthCase{"oddStep", 3, {1, 1, 1, 1}, 6},
                                           // 1.5 x 1008 = 1512, rounded up to steps of 16.
                                           GrowthCase{"halfAgainWhenLarger", 16, {1008, 1}, 1520}),
                         enginewrite::CaseName());

// `origin` is a plain int so that a value outside the enumeration can be passed too; `expectedPos`
// is not looked at when `raises` is set.
struct SeekCase
{
    const char* name;
    std::uint64_t startPos;
    std::int64_t offset;
    int origin;
    bool raises;
    std::uint64_t expectedPos;
};

class MemFileSeek : public ::testing::TestWithParam<SeekCase>
{
};

// The start position is nonzero in the raising cases, so a failed Seek that reset it to 0 would be
// noticed. The length is checked in both branches because seeking, even past the end, must not
// lengthen the file.
TEST_P(MemFileSeek, MovesOrRaisesLeavingThePositionAlone)
{
    const SeekCase& c = GetParam();
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "0123456789"); // length 10
    file.Seek(static_cast<std::int64_t>(c.startPos), CZipAbstractFile::begin);
    if (c.raises) {
        EXPECT_THROW(file.Seek(c.offset, c.origin), CZipException);
        EXPECT_EQ(file.GetPosition(), c.startPos);
    } else {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.expectedPos);
        EXPECT_EQ(file.GetPosition(), c.expectedPos);
    }
    EXPECT_EQ(file.GetLength(), 10u);
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Origins 0, 1 and 2 count from the start, the current position and the end. With 10 bytes,
// "endBack" gives 10 - 2 = 8 and "pastEnd" gives 10 + 5 = 15, which is allowed, while
// "endBeforeStart" would give -1 and raises. "mostNegative" is there because negating the smallest
// 64-bit value overflows.
INSTANTIATE_TEST_SUITE_P(
    Table, MemFileSeek,
    ::testing::Values(SeekCase{"begin", 4, 3, 0, false, 3}, SeekCase{"current", 4, 3, 1, false, 7},
                      SeekCase{"currentBack", 4, -4, 1, false, 0}, SeekCase{"endBack", 4, -2, 2, false, 8},
                      SeekCase{"pastEnd", 4, 5, 2, false, 15}, SeekCase{"beforeStart", 4, -1, 0, true, 0},
                      SeekCase{"currentBeforeStart", 4, -5, 1, true, 0},
                      SeekCase{"endBeforeStart", 4, -11, 2, true, 0},
                      SeekCase{"mostNegative", 4, kInt64Min, 2, true, 0},
                      SeekCase{"largestFromStart", 0, kInt64Max, 0, false, static_cast<std::uint64_t>(kInt64Max)},
                      SeekCase{"unknownOrigin", 4, 0, 7, true, 0}),
    enginewrite::CaseName());

TEST(MemFile, ReadGivesTheCountDeliveredAndZeroAtTheEnd)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "abcdef");
    file.Seek(2, CZipAbstractFile::begin);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    // The position is 5 after the first read, so only one of the 16 bytes asked for is left.
    EXPECT_EQ(file.Read(buffer, 16), 1u);
    EXPECT_EQ(buffer[0], 'f');
    EXPECT_EQ(file.GetPosition(), 6u);
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    // A read from beyond the end delivers nothing and must not pull the position back to the
    // length.
    file.Seek(100, CZipAbstractFile::begin);
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    EXPECT_EQ(file.GetPosition(), 100u);
}

TEST(MemFile, WritesOverwriteInsideAndLengthenPastTheEnd)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "abcdef");
    // Three bytes at position 4 of 6 straddle the end: two replace "ef" and the third makes the
    // length 7.
    file.Seek(4, CZipAbstractFile::begin);
    writeText(file, "XYZ");
    EXPECT_EQ(contentOf(file), "abcdXYZ");
    EXPECT_EQ(file.GetPosition(), 7u);
    file.Seek(1, CZipAbstractFile::begin);
    writeText(file, "-");
    EXPECT_EQ(contentOf(file), "a-cdXYZ");
    EXPECT_EQ(file.GetLength(), 7u);
}

TEST(MemFile, WriteAfterSeekPastTheEndFillsTheGapWithZeros)
{
    CZipMemFile file(Velk::OS::defaultEnv(), 4);
    writeText(file, "ab");
    // Leave stale bytes in the allocated buffer beyond the content.
    writeText(file, "cdefgh");
    // Shrinking moves the position to 2 and leaves the old "cdefgh" outside the content. The write
    // at 6 then has to clear bytes 2 to 5, or the old letters would show up in the gap.
    file.SetLength(2);
    file.Seek(6, CZipAbstractFile::begin);
    writeText(file, "Z");
    EXPECT_EQ(contentOf(file), std::string("ab\0\0\0\0Z", 7));
    // An empty write past the end changes nothing.
    file.Seek(20, CZipAbstractFile::begin);
    file.Write("", 0);
    EXPECT_EQ(file.GetLength(), 7u);
}

// `startPos` is set before the length changes, and `expectedPos` is where the file must stand
// afterwards.
struct SetLengthCase
{
    const char* name;
    std::uint64_t startPos;
    std::uint64_t newLength;
    std::uint64_t expectedPos;
    std::string expectedContent;
};

class MemFileSetLength : public ::testing::TestWithParam<SetLengthCase>
{
};

// Every case starts from "abc" followed by five zero bytes, because the shrink to 3 and the return
// to 8 must wipe "defgh".
TEST_P(MemFileSetLength, KeepsThePositionWhenItFitsAndZeroesNewBytes)
{
    const SetLengthCase& c = GetParam();
    CZipMemFile file(Velk::OS::defaultEnv(), 8);
    writeText(file, "abcdefgh");
    file.SetLength(3);
    file.SetLength(8); // bytes that come back are zero, not the old ones
    file.Seek(static_cast<std::int64_t>(c.startPos), CZipAbstractFile::begin);
    file.SetLength(c.newLength);
    EXPECT_EQ(file.GetPosition(), c.expectedPos);
    EXPECT_EQ(contentOf(file), c.expectedContent);
}

// The position moves only when it would lie past the new end: 7 becomes 4 in "shrinkMoves", but 5
// stays at a new length of 5. "growZeroes" goes from 8 to 12 bytes, beyond what the first step of
// 8 holds, so the zeros must also be right in a larger buffer.
INSTANTIATE_TEST_SUITE_P(Table, MemFileSetLength,
                         ::testing::Values(SetLengthCase{"shrinkKeeps", 2, 5, 2, std::string("abc\0\0", 5)},
                                           SetLengthCase{"atNewEndKeeps", 5, 5, 5, std::string("abc\0\0", 5)},
                                           SetLengthCase{"shrinkMoves", 7, 4, 4, std::string("abc\0", 4)},
                                           SetLengthCase{"toEmpty", 3, 0, 0, std::string()},
                                           SetLengthCase{"growZeroes", 1, 12, 1,
                                                         std::string("abc\0\0\0\0\0\0\0\0\0", 12)}),
                         enginewrite::CaseName());

// ReadAt is all or nothing, unlike Read, which delivers what there is.
TEST(MemFile, ReadAtLeavesThePositionAndRaisesWhenShort)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "0123456789");
    file.Seek(3, CZipAbstractFile::begin);
    char buffer[4] = {};
    file.ReadAt(6, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.GetPosition(), 3u);
    // Offset 10 is the end itself, where an empty read is valid; offset 11 lies past it and raises
    // even for no bytes.
    EXPECT_NO_THROW(file.ReadAt(10, buffer, 0));
    EXPECT_THROW(file.ReadAt(7, buffer, 4), CZipException);
    EXPECT_THROW(file.ReadAt(11, buffer, 0), CZipException);
    // The offset plus 2 wraps round to 1, so a bounds check that simply added the two would let
    // this through.
    EXPECT_THROW(file.ReadAt(std::numeric_limits<std::uint64_t>::max(), buffer, 2), CZipException);
}

// The file works directly on the caller's array, whose 6 bytes are also the limit of its length.
TEST(MemFile, ForeignBytesAreReadInPlaceAndNeverGrown)
{
    unsigned char host[6] = {'h', 'o', 's', 't', '!', '?'};
    CZipMemFile file(Velk::OS::defaultEnv(), host, sizeof host);
    // The probe restores length and position, so the checks after it still see the file as it was
    // made.
    EXPECT_TRUE(refusesToGrow(file));
    EXPECT_EQ(file.GetDirectData(), host);
    EXPECT_EQ(file.GetLength(), 6u);

    file.Seek(1, CZipAbstractFile::begin);
    file.Write("OS", 2); // within the bytes: allowed, in place
    EXPECT_EQ(host[1], 'O');
    EXPECT_EQ(host[2], 'S');

    file.SetLength(4); // shrinking is allowed
    EXPECT_EQ(file.GetLength(), 4u);
    file.SetLength(6); // back within the foreign bytes
    // Lengthening again clears the returned bytes in the caller's own array: the '!' at index 4 is
    // gone.
    EXPECT_EQ(host[4], 0);

    // One byte would fit at position 5 and the second would not. The whole write is refused, and
    // neither the length nor the position may move.
    file.Seek(5, CZipAbstractFile::begin);
    EXPECT_THROW(file.Write("xy", 2), CZipException);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_THROW(file.SetLength(7), CZipException);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetDirectData(), host);
    // The destructor must not free `host`; the sanitizer build would notice.
}

// After Attach the capacity of the dropped buffer must not count: the file is limited to the 3 new
// bytes and starts at position 0.
TEST(MemFile, AttachDropsOwnedContentAndReadsTheHostBuffer)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "owned content");
    unsigned char host[3] = {1, 2, 3};
    file.Attach(host, sizeof host);
    EXPECT_TRUE(refusesToGrow(file));
    EXPECT_EQ(file.GetPosition(), 0u);
    unsigned char out[3] = {};
    EXPECT_EQ(file.Read(out, 3), 3u);
    EXPECT_EQ(std::memcmp(out, host, 3), 0);
    // The read left the position at 3, the end, so even one byte more would need growth.
    EXPECT_THROW(file.Write(out, 1), CZipException);
}

// Detach passes ownership to the caller without copying, hence the same pointer as before. The
// file must forget the buffer completely, or its destructor would free it a second time.
TEST(MemFile, DetachHandsOutTheOwnedBufferAndLeavesTheFileEmpty)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "payload");
    const unsigned char* before = file.GetBuffer();
    unsigned char* handed = file.Detach();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed, before);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(handed), 7), "payload");
    std::free(handed); // hosts release saved buffers with free
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetBufferSize(), 0u);
    EXPECT_EQ(file.GetBuffer(), nullptr);
    // Usable again afterwards.
    writeText(file, "again");
    EXPECT_EQ(contentOf(file), "again");

    CZipMemFile empty(Velk::OS::defaultEnv());
    // With no buffer ever made there is nothing to hand over, and the result is null.
    EXPECT_EQ(empty.Detach(), nullptr);
}

// The caller frees what Detach returns, and `host` is an array on the stack, so the bytes have to
// be copied to a block of their own. Afterwards the file is an ordinary empty one that may grow.
TEST(MemFile, DetachFromForeignBytesGivesACopy)
{
    unsigned char host[4] = {'w', 'x', 'y', 'z'};
    CZipMemFile file(Velk::OS::defaultEnv(), host, sizeof host);
    unsigned char* handed = file.Detach();
    ASSERT_NE(handed, nullptr);
    EXPECT_NE(handed, host);
    EXPECT_EQ(std::memcmp(handed, host, 4), 0);
    std::free(handed);
    EXPECT_FALSE(refusesToGrow(file));
    EXPECT_EQ(file.GetLength(), 0u);
}

// Every buffer of 1 KiB or more fails, as if memory had run out.
void refuseLargeBlocks(std::uint64_t size)
{
    // Small buffers still succeed, so one file can see both a failed and a successful growth.
    if (size >= 1024)
        throw std::bad_alloc();
}

TEST(MemFile, AFailedAllocationLeavesTheFileAsItWas)
{
    velk_test::FaultInjectingEnv env(&refuseLargeBlocks);
    // A step of 16 keeps the small writes under the limit; the default step is not relied on here.
    CZipMemFile file(env, 16);
    writeText(file, "small");
    const std::string big(4096, 'b');
    // The new buffer must be obtained before the old one is given up or the length and position
    // change; otherwise the checks below would find "small" damaged.
    EXPECT_THROW(writeText(file, big), std::bad_alloc);
    EXPECT_THROW(file.SetLength(5000), std::bad_alloc);
    EXPECT_EQ(contentOf(file), "small");
    EXPECT_EQ(file.GetPosition(), 5u);
    writeText(file, " and then larger"); // growth below the limit still works
    EXPECT_EQ(contentOf(file), "small and then larger");
    // The 21 bytes do not fit in the first 16, which proves that this write did allocate.
    EXPECT_GT(file.GetBufferSize(), 16u);

    std::vector<unsigned char> host(2048, 'h');
    CZipMemFile foreign(env, host.data(), host.size());
    EXPECT_THROW(foreign.Detach(), std::bad_alloc); // the copy cannot be made
    // A failed Detach must leave the file attached to the foreign bytes, not half way to an empty
    // one.
    EXPECT_TRUE(refusesToGrow(foreign));
    EXPECT_EQ(foreign.GetLength(), host.size());
}

// The environment a file is made with gives every owned buffer and takes
// it back: growing, copying and destroying go through it, a buffer handed
// over is the caller's, and a foreign file's copy comes from it too.
TEST(MemFile, OwnedBuffersComeFromAndGoBackToTheFilesEnvironment)
{
    // Declared before the files so that it outlives them: their destructors give buffers back to
    // it.
    velk_test::RecordingEnv env;
    std::vector<unsigned char> host(64, 'h');
    unsigned char* handed = nullptr;
    unsigned char* copied = nullptr;
    {
        CZipMemFile file(env, 16);
        writeText(file, std::string(5000, 'a'));
        EXPECT_TRUE(env.holds(file.GetBuffer()));
        // The source uses another environment, so its buffer does not enter the count of live
        // blocks.
        CZipMemFile source(Velk::OS::defaultEnv());
        writeText(source, "from elsewhere");
        source.Seek(0, CZipAbstractFile::begin);
        file.Copy(source); // the old buffer goes back, the new one is the file's environment's
        // Exactly one block shows that the buffer of 5000 bytes was returned when Copy replaced
        // it.
        EXPECT_EQ(env.liveBlocks(), 1u);
        EXPECT_TRUE(env.holds(file.GetBuffer()));
        handed = file.Detach();
        EXPECT_TRUE(env.holds(handed));

        CZipMemFile foreign(env, host.data(), host.size());
        copied = foreign.Detach();
        EXPECT_TRUE(env.holds(copied));
        EXPECT_EQ(env.liveBlocks(), 2u);

        // Never detached, so its buffer must be gone again when the scope closes.
        CZipMemFile dropped(env);
        writeText(dropped, "goes back when the file ends");
    }
    EXPECT_EQ(env.liveBlocks(), 2u); // the two handed over, nothing else
    // A buffer handed over belongs to the caller, who returns it to the environment it came from.
    env.release(handed);
    env.release(copied);
}

// Copy replaces the target's content with the rest of the source, here the 6 bytes from position
// 4. The target ends at position 0, ready to be read, and the source at its end.
TEST(MemFile, CopyTakesTheSourceFromItsPositionToItsEnd)
{
    CZipMemFile source(Velk::OS::defaultEnv());
    writeText(source, "0123456789");
    source.Seek(4, CZipAbstractFile::begin);
    CZipMemFile target(Velk::OS::defaultEnv());
    writeText(target, "old content that goes away");
    target.Copy(source);
    EXPECT_EQ(contentOf(target), "456789");
    EXPECT_EQ(target.GetPosition(), 0u);
    EXPECT_EQ(source.GetPosition(), 10u);

    // A source positioned past its end gives an empty copy.
    source.Seek(20, CZipAbstractFile::begin);
    target.Copy(source);
    EXPECT_EQ(target.GetLength(), 0u);
    // The source is brought back from 20 to its length, so it ends in the same place as after a
    // normal copy.
    EXPECT_EQ(source.GetPosition(), 10u);
}

TEST(MemFile, CopyIntoForeignFileMakesItsOwnBuffer)
{
    unsigned char host[2] = {'a', 'b'};
    CZipMemFile target(Velk::OS::defaultEnv(), host, sizeof host);
    CZipMemFile source(Velk::OS::defaultEnv());
    writeText(source, "longer than the host bytes");
    source.Seek(0, CZipAbstractFile::begin);
    target.Copy(source);
    EXPECT_FALSE(refusesToGrow(target));
    EXPECT_EQ(contentOf(target), "longer than the host bytes");
    // The new content must go to a new buffer, not over the caller's two bytes.
    EXPECT_EQ(host[0], 'a');
    target.Write("!", 1); // now an owned buffer that may grow
    // Copy left the position at 0 and the probe restored it, so "!" replaces the first letter and
    // the length stays 26.
    EXPECT_EQ(target.GetLength(), 26u);
}

// Source and target share one buffer here, so the bytes from position 2 on must be taken before
// the old content is dropped. Of the two final positions, the target's 0 is the one that holds.
TEST(MemFile, CopyFromItself)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "abcdef");
    file.Seek(2, CZipAbstractFile::begin);
    file.Copy(file);
    EXPECT_EQ(contentOf(file), "cdef");
    EXPECT_EQ(file.GetPosition(), 0u);
}

TEST(MemFile, OverflowingRequestsRaiseInsteadOfWrapping)
{
    CZipMemFile file(Velk::OS::defaultEnv());
    writeText(file, "abc");
    file.Seek(kInt64Max, CZipAbstractFile::begin);
    // An offset is signed and reaches only 2^63 - 1, so it takes two seeks to get near the top of
    // the unsigned range.
    file.Seek(kInt64Max, CZipAbstractFile::current); // 2^64 - 2
    const std::uint64_t highest = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(file.GetPosition(), highest);
    // One step more than fits: 2^64 - 2 plus 2 would wrap to 0, a position that looks valid.
    EXPECT_THROW(file.Seek(2, CZipAbstractFile::current), CZipException);
    EXPECT_EQ(file.GetPosition(), highest);
    // The end of this write would wrap to 1, which lies inside the 3 bytes of content and could
    // pass for an overwrite.
    EXPECT_THROW(file.Write("xyz", 3), CZipException); // position + count past 2^64
    EXPECT_EQ(file.GetLength(), 3u);
    // A length no allocation can hold.
    EXPECT_THROW(file.SetLength(std::numeric_limits<std::uint64_t>::max()), CZipException);
    EXPECT_EQ(file.GetLength(), 3u);
    EXPECT_EQ(contentOf(file), "abc");
}

} // namespace
