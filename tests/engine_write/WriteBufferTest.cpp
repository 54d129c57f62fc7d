// The writer's output buffer: records gathered into pieces, data that lasts
// written from where it lies, in the order given.
#include "engine/core/ZipWriteBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps what is written, and which calls wrote it.
class RecordingFile final : public CZipAbstractFile
{
public:
    std::string bytes;
    int writes = 0;
    // Counted apart from writes, so a test can tell which of the two calls carried the data.
    int gatheredWrites = 0;
    // The runs of every gathered write, as given.
    std::vector<Velk::OS::ByteRun> runs;

    std::uint64_t Read(void*, std::uint64_t) override { return 0; }
    void Write(const void* buffer, std::uint64_t count) override
    {
        ++writes;
        bytes.append(static_cast<const char*>(buffer), count);
    }
    void WriteGathered(const Velk::OS::ByteRun* given, std::size_t count) override
    {
        ++gatheredWrites;
        for (std::size_t i = 0; i < count; ++i) {
            // Keeps the run's pointer and size beside the copied bytes. A test may compare the
            // address later, but must not read through it once its source is gone.
            runs.push_back(given[i]);
            bytes.append(static_cast<const char*>(given[i].data), given[i].size);
        }
    }
    // The recorder only appends: both arguments are ignored and the end is reported, as in
    // GetPosition().
    std::uint64_t Seek(std::int64_t, int) override { return bytes.size(); }
    std::uint64_t GetPosition() const override { return bytes.size(); }
    std::uint64_t GetLength() const override { return bytes.size(); }
    void SetLength(std::uint64_t length) override { bytes.resize(length); }
    void Flush() override {}
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override
    {
        // No range check: offset plus count must stay within bytes.
        std::memcpy(buffer, bytes.data() + offset, count);
    }
};

struct Step
{
    enum Kind
    {
        record,  // appended to pending()
        copied,  // write()
        lasting, // writeLasting()
    } kind;
    std::string text;
};

// Writes `steps` through a buffer of `pieceBytes`, checking each offset;
// gives the file.
RecordingFile writeSteps(const std::vector<Step>& steps, std::size_t pieceBytes)
{
    RecordingFile file;
    ZipEngine::ZipWriteBuffer buffer(file, pieceBytes);
    std::uint64_t expectedOffset = 0;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::record:
            // The bytes go straight into the pending vector, past the buffer's own calls, so
            // gathered() has to follow before the offset is checked.
            buffer.pending().insert(buffer.pending().end(), step.text.begin(), step.text.end());
            buffer.gathered();
            break;
        case Step::copied:
            buffer.write(step.text.data(), step.text.size());
            break;
        case Step::lasting:
            buffer.writeLasting(step.text.data(), step.text.size());
            break;
        }
        expectedOffset += step.text.size();
        // The offset counts bytes handed to the buffer, whether or not they have reached the file
        // yet; the flush below must therefore leave it unchanged.
        EXPECT_EQ(buffer.offset(), expectedOffset);
    }
    buffer.flush();
    EXPECT_EQ(buffer.offset(), expectedOffset);
    return file;
}

} // namespace

TEST(WriteBuffer, WritesEverythingInOrderWhateverThePiece)
{
    std::vector<Step> steps;
    std::string all;
    for (int i = 0; i < 300; ++i) {
        // Of the 300 steps, 100 are records, 40 copied and 160 lasting: step 5 is copied, while 15
        // is a record because the test for 3 comes first.
        const auto kind = static_cast<Step::Kind>(i % 3 == 0 ? Step::record : i % 5 == 0 ? Step::copied : Step::lasting);
        // Lengths from 0 to past a small piece.
        steps.push_back({kind, std::string(static_cast<std::size_t>(i % 97), static_cast<char>('A' + i % 26))});
        all += steps.back().text;
    }
    // Pieces of 0 and 1 are the degenerate sizes, 64 is shorter than the longest step of 96 bytes,
    // and 4 MiB holds all 14,004 bytes at once.
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{1000},
                                    std::size_t{4u << 20}}) {
        SCOPED_TRACE("piece of " + std::to_string(piece));
        const RecordingFile file = writeSteps(steps, piece);
        EXPECT_TRUE(file.bytes == all);
    }
}

TEST(WriteBuffer, LastingDataGoesOutFromWhereItLies)
{
    // Must outlive the returned file, whose second run still points into this text.
    const std::vector<Step> steps{
        {Step::record, "local header "}, {Step::lasting, "compressed bytes"}, {Step::record, " central records"}};
    const RecordingFile file = writeSteps(steps, 4u << 20);
    EXPECT_EQ(file.bytes, steps[0].text + steps[1].text + steps[2].text);
    EXPECT_EQ(file.writes, 0);
    EXPECT_EQ(file.gatheredWrites, 1);
    // Header, lasting data and trailing records make one run each; the assert guards the indexing
    // below.
    ASSERT_EQ(file.runs.size(), 3u);
    EXPECT_EQ(file.runs[1].data, steps[1].text.data());
    EXPECT_EQ(file.runs[1].size, steps[1].text.size());
}

TEST(WriteBuffer, WithoutLastingDataAPieceIsOnePlainWrite)
{
    // With nothing lasting in between, both steps lie side by side in the piece, so no gathering
    // is needed.
    const RecordingFile file = writeSteps({{Step::record, "abc"}, {Step::copied, "def"}}, 4u << 20);
    EXPECT_EQ(file.bytes, "abcdef");
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(file.gatheredWrites, 0);
}
