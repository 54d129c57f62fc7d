// The search for the end records around the edge of the small tail it reads
// first: wherever the record, its ZIP64 locator or a record-like signature
// lies, the location found is the one the whole search window gives.
#include "engine/core/ZipCentralDirLocator.h"
#include "engine/core/ZipRecords.h"
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/ZipFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>

using namespace velk_test;
using ZipEngine::kEndFirstReadSize;
using ZipEngine::Format::kEndOfCentralDirSize;
using ZipEngine::Format::kZip64EndOfCentralDirSize;
using ZipEngine::Format::kZip64LocatorSize;

namespace {

// The length of an archive comment that puts the end record `offset` bytes
// after the start of the first read (before it when negative).
std::size_t commentPlacingRecordAt(long offset)
{
    return static_cast<std::size_t>(static_cast<long>(kEndFirstReadSize - kEndOfCentralDirSize) - offset);
}

std::string filler(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// `bytes` with the four-byte end record signature written over them at
// `position`.
std::string withEndSignatureAt(std::string bytes, std::size_t position)
{
    bytes.replace(position, 4, "PK\x05\x06", 4);
    return bytes;
}

struct LocatorCase
{
    const char* name;
    // Edits an archive of one stored entry "a".
    std::function<void(ZipFixture&)> edit;
    // The archive comment the winning record carries, when it is not the
    // fixture's own.
    std::function<std::string(const ZipFixture&)> expectedComment;
};

const LocatorCase kLocatorCases[] = {
    {"no_comment", [](ZipFixture&) {}, nullptr},
    {"short_comment", [](ZipFixture& z) { z.comment = "archive comment"; }, nullptr},
    {"record_just_inside_the_first_read", [](ZipFixture& z) { z.comment = filler(commentPlacingRecordAt(1)); },
     nullptr},
    {"record_at_the_start_of_the_first_read", [](ZipFixture& z) { z.comment = filler(commentPlacingRecordAt(0)); },
     nullptr},
    {"record_one_byte_before_the_first_read",
     [](ZipFixture& z) { z.comment = filler(commentPlacingRecordAt(-1)); }, nullptr},
    {"record_straddling_the_first_read",
     [](ZipFixture& z) { z.comment = filler(commentPlacingRecordAt(-10)); }, nullptr},
    {"longest_comment", [](ZipFixture& z) { z.comment = filler(0xFFFF); }, nullptr},
    {"trailer_pushing_the_record_out_of_the_first_read",
     [](ZipFixture& z) { z.trailer = filler(kEndFirstReadSize); }, nullptr},
    // Signatures inside the comment that lead nowhere: the search goes on
    // past them, out of the first read, to the real record.
    {"signature_in_the_comment_inside_the_first_read",
     [](ZipFixture& z) { z.comment = withEndSignatureAt(filler(commentPlacingRecordAt(-100)), 200); }, nullptr},
    {"signature_straddling_the_first_read",
     [](ZipFixture& z) {
         const std::size_t length = commentPlacingRecordAt(-100);
         z.comment = withEndSignatureAt(filler(length), length - kEndFirstReadSize - 2);
     },
     nullptr},
    {"archive_in_a_long_comment",
     [](ZipFixture& z) {
         ZipFixture inner;
         inner.addFile("inner", "y");
         z.comment = filler(kEndFirstReadSize) + inner.bytes();
     },
     nullptr},
    // A copy of the record at the end of its own comment is a consistent
    // record of its own, and the later one wins, inside the first read or
    // not.
    {"record_copy_ending_the_comment",
     [](ZipFixture& z) {
         ZipFixture copy = z;
         const std::string bytes = copy.bytes();
         z.comment = filler(100) + bytes.substr(bytes.size() - kEndOfCentralDirSize);
     },
     [](const ZipFixture&) { return std::string(); }},
    {"record_copy_before_the_first_read",
     [](ZipFixture& z) {
         ZipFixture copy = z;
         const std::string bytes = copy.bytes();
         z.comment = bytes.substr(bytes.size() - kEndOfCentralDirSize) + filler(kEndFirstReadSize);
     },
     [](const ZipFixture&) { return std::string(); }},
    {"zip64_locator_inside_the_first_read", [](ZipFixture& z) { z.zip64End = true; }, nullptr},
    {"zip64_locator_straddling_the_first_read",
     [](ZipFixture& z) {
         z.zip64End = true;
         z.comment = filler(commentPlacingRecordAt(static_cast<long>(kZip64LocatorSize / 2)));
     },
     nullptr},
    {"zip64_locator_before_the_first_read",
     [](ZipFixture& z) {
         z.zip64End = true;
         z.comment = filler(commentPlacingRecordAt(0));
     },
     nullptr},
    {"prefix_in_offsets_and_long_comment",
     [](ZipFixture& z) {
         z.prefix = filler(300);
         z.comment = filler(commentPlacingRecordAt(-1));
     },
     nullptr},
    {"prefix_not_in_offsets", [](ZipFixture& z) {
         z.prefix = "#!/bin/sh\nexit 0\n";
         z.prefixInOffsets = false;
     },
     nullptr},
    {"prefix_not_in_offsets_and_long_comment",
     [](ZipFixture& z) {
         z.prefix = filler(kEndFirstReadSize);
         z.prefixInOffsets = false;
         z.comment = filler(commentPlacingRecordAt(-1));
     },
     nullptr},
    {"zip64_prefix_not_in_offsets_and_comment_across",
     [](ZipFixture& z) {
         z.prefix = "MZ stub";
         z.prefixInOffsets = false;
         z.zip64End = true;
         z.comment = filler(commentPlacingRecordAt(static_cast<long>(kZip64LocatorSize / 2)));
     },
     nullptr},
};

void PrintTo(const LocatorCase& test, std::ostream* out)
{
    *out << test.name;
}

class CentralDirLocatorFinds : public ::testing::TestWithParam<std::tuple<LocatorCase, ArchiveSource>>
{};

TEST_P(CentralDirLocatorFinds, TheSameRecordAsTheWholeWindow)
{
    const auto& [test, source] = GetParam();
    ZipFixture zip;
    zip.addFile("a", "x");
    test.edit(zip);
    std::string bytes = zip.bytes();
    SourceFile file(bytes, source);

    const ZipEngine::ZipCentralDirLocation location = ZipEngine::locateCentralDirectory(file.file());

    // The central directory of the one entry (46 bytes and its name) ends
    // where the real end records begin.
    const std::size_t endRecord = bytes.size() - zip.trailer.size() - zip.comment.size() - kEndOfCentralDirSize;
    const std::size_t directoryEnd =
        endRecord - (zip.zip64End ? kZip64LocatorSize + kZip64EndOfCentralDirSize : 0);
    const std::uint64_t directorySize = 47;
    EXPECT_EQ(location.size, directorySize);
    EXPECT_EQ(location.start, directoryEnd - directorySize);
    EXPECT_EQ(location.count, 1u);
    EXPECT_EQ(location.shift, zip.prefixInOffsets ? 0u : zip.prefix.size());
    const std::string comment = test.expectedComment ? test.expectedComment(zip) : zip.comment;
    EXPECT_EQ(location.comment, comment);
}

INSTANTIATE_TEST_SUITE_P(TailEdges, CentralDirLocatorFinds,
                         ::testing::Combine(::testing::ValuesIn(kLocatorCases),
                                            ::testing::Values(ArchiveSource::eMemory, ArchiveSource::eDisk)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    sourceName(std::get<1>(info.param));
                         });

} // namespace
