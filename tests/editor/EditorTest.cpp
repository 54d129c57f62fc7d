// ZipEditor: edits of an archive that holds what real archives hold (a case
// pair, data descriptors, ZIP64 fields, a code page 437 name with a Unicode
// Path field, comments, a method the library cannot read, a directory), each
// committed and read back: the entries left alone keep their bytes exactly,
// renamed ones keep their data, new ones read as given. Then the editor's
// refusals, a commit that fails at every write, and the memory an edit of
// a large archive takes.
#include "tests/editor/EditorSupport.h"
#include "tests/fixtures/AllocationProbe.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/ZipFixture.h"
#include "tests/fixtures/access/ZipEditorTestAccess.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPackage.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipEditor;
using Velk::Serialization::ZipPackage;
using editortest::EditorPtr;
using editortest::entryBytes;
using editortest::openEditor;
using editortest::readArchive;
using velk_test::DataDescriptor;
using velk_test::TempDir;
using velk_test::ZipFixture;

// DOS times in a ZIP header count in steps of two seconds, so an odd value could come back
// changed. The tests add only even offsets to it for the same reason.
constexpr std::int64_t kTime = 1600000000; // 2020-09-13 12:26:40 UTC, even
// Must stay above kSampleNames, which copies it: namespace-scope objects of one file are
// initialized in the order they are defined.
const std::string kBzipName = "packed.bz2";

// The archive every edit starts from, in this entry order.
ZipFixture sampleArchive()
{
    ZipFixture zip;
    // These two names differ only in case, so a lookup that ignores case would hit the wrong entry
    // of the pair.
    zip.addFile("t/README", "upper\n");
    zip.addFile("t/readme", "lower\n", 8);
    zip.addFile("desc.txt", velk_test::repetitiveText(5000), 8).descriptor = DataDescriptor::eSigned;
    zip.addFile("bare.txt", velk_test::repetitiveText(700), 8).descriptor = DataDescriptor::eUnsigned;
    zip.addFile("z64.bin", "sizes in a ZIP64 field").zip64 = velk_test::kZip64Sizes;
    const std::string cp437 = "caf\x82.txt";
    // The raw name holds é as the single code page 437 byte 0x82. The Unicode Path field carries
    // the UTF-8 form, and that is the name the tests look up.
    auto& accented = zip.addFile(cp437, "accent");
    accented.centralExtra = ZipFixture::unicodePathField(cp437, "caf\xC3\xA9.txt");
    auto& commented = zip.addFile("commented", "x");
    commented.comment = "entry comment";
    commented.centralExtra = ZipFixture::timestampField(1234567890);
    commented.localExtra = ZipFixture::timestampField(1234567890);
    auto& bzip = zip.addFile(kBzipName, "not read here", 12);
    // The payload replaces the compressed data and is no valid bzip2 stream. The entry cannot be
    // decoded, so an edit can keep it only by copying its raw bytes.
    bzip.payload = "BZh91AY&SY stands in for bzip2 data";
    zip.addDirectory("empty/");
    zip.comment = "the archive comment";
    return zip;
}

// The names as the catalog reports them, in the order sampleArchive() adds them. The edit cases
// derive their expected listings from this, so a change to the fixture needs the same change here.
const std::vector<std::string> kSampleNames = {"t/README", "t/readme", "desc.txt", "bare.txt", "z64.bin",
                                               "caf\xC3\xA9.txt", "commented", kBzipName, "empty/"};

// The bytes of an entry after its local header: data and descriptor.
std::string afterLocalHeader(const std::string& span)
{
    // Reads a little-endian 16-bit length. The casts through unsigned char keep bytes of 0x80 and
    // above from turning negative: the bytes 0x08 0x01 give 0x0108, or 264.
    const auto length = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(span[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(span[at + 1])) << 8;
    };
    // A local header has 30 fixed bytes, with the name length at 26 and the extra field length at
    // 28. An 8-byte name without an extra field puts the data at 30 + 8 + 0 = 38. The span must
    // hold at least the 30 fixed bytes.
    return span.substr(30 + length(26) + length(28));
}

std::wstring wide(const std::string& utf8)
{
    return velk_test::widen(utf8);
}

// One edit: what it does, then the names the archive holds afterwards in
// order, which of them hold new content (with that content, time and mode)
// and which were renamed from which.
struct NewEntry
{
    std::string content;
    std::int64_t time;
    // The mode as it is read back, file type bits included: an entry added with 0600 is expected
    // as 0100600.
    std::uint32_t mode;
};

struct EditCase
{
    // Becomes part of the GoogleTest test name, so it has to be unique among the cases and made of
    // letters, digits or underscores only.
    const char* name;
    // Queues the edits on an open editor and leaves the commit to the test. The directory is for
    // source files and outlives the commit.
    std::function<void(ZipEditor&, const TempDir&)> edit;
    std::vector<std::string> names;
    // Looked up before renamedFrom. A name that the original archive also had belongs here when
    // its content is new, or the test would expect the old bytes.
    std::map<std::string, NewEntry> added;
    // Maps the new name to the old one. Copies are listed here too, since they also keep the data
    // of another entry under a new header.
    std::map<std::string, std::string> renamedFrom;
    std::string comment = "the archive comment";
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping the bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* out)
{
    *out << c.name;
}

// Runs the edit, which must succeed.
void expectDone(bool done, const std::string& fault)
{
    // The fault comes in by reference and is read only here, after the edit in the first argument
    // has run. The order in which a caller's arguments are evaluated therefore does not matter.
    EXPECT_TRUE(done) << fault;
}

// Appends, because entries under new names are expected after the existing ones, in the order they
// were added.
std::vector<std::string> with(std::vector<std::string> names, const std::vector<std::string>& more)
{
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

std::vector<std::string> without(std::vector<std::string> names, const std::string& name)
{
    std::erase(names, name);
    return names;
}

// Swaps the name where it stands, because a renamed entry is expected to keep its place in the
// directory.
std::vector<std::string> renamed(std::vector<std::string> names, const std::string& from, const std::string& to)
{
    std::replace(names.begin(), names.end(), from, to);
    return names;
}

std::vector<EditCase> editCases()
{
    std::vector<EditCase> cases;
    // A commit without any edit must still give an archive in which each entry keeps its exact
    // bytes.
    cases.push_back({"NothingChanged", [](ZipEditor&, const TempDir&) {}, kSampleNames, {}, {}});
    cases.push_back({"RemoveOneOfACasePair",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.remove(e.find(L"t/README"), fault), fault);
                     },
                     without(kSampleNames, "t/README"), {}, {}});
    // In these entries the sizes and checksum follow the data in a descriptor, one with a
    // signature and one without. The rename has to carry the descriptor along unchanged. The
    // second name is given with a backslash and is expected back with `/`.
    cases.push_back({"RenameEntriesWithDescriptors",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.rename(e.find(L"desc.txt"), wide("moved/na\xC3\xAFve.txt").c_str(), fault),
                                    fault);
                         expectDone(e.rename(e.find(L"bare.txt"), L"moved\\bare.txt", fault), fault);
                     },
                     renamed(renamed(kSampleNames, "desc.txt", "moved/na\xC3\xAFve.txt"), "bare.txt",
                             "moved/bare.txt"),
                     {},
                     {{"moved/na\xC3\xAFve.txt", "desc.txt"}, {"moved/bare.txt", "bare.txt"}}});
    // Here the old name or the sizes also live in extra fields. A leftover Unicode Path field
    // would bring the old accented name back, and the ZIP64 sizes must survive the new header. The
    // directory keeps its trailing slash, since a rename may not turn it into a file.
    cases.push_back({"RenameUnicodePathAndZip64Entries",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.rename(e.find(wide("caf\xC3\xA9.txt").c_str()), L"cafe.txt", fault), fault);
                         expectDone(e.rename(e.find(L"z64.bin"), L"big/z64.bin", fault), fault);
                         expectDone(e.rename(e.find(L"empty/"), L"void/", fault), fault);
                     },
                     renamed(renamed(renamed(kSampleNames, "caf\xC3\xA9.txt", "cafe.txt"), "z64.bin", "big/z64.bin"),
                             "empty/", "void/"),
                     {},
                     {{"cafe.txt", "caf\xC3\xA9.txt"}, {"big/z64.bin", "z64.bin"}, {"void/", "empty/"}}});
    // Adding under a name that exists replaces that entry where it stands: the expected listing is
    // the unchanged kSampleNames. Only the exact name counts, so t/README keeps its bytes.
    cases.push_back({"ReplaceInPlace",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.addFromMemory(L"t/readme", "replaced", 8, kTime, 0600, fault), fault);
                     },
                     kSampleNames, {{"t/readme", {"replaced", kTime, 0100600}}}, {}});
    // Adds through a folder, a disk file, a stream and memory. Each source gets its own time, two
    // seconds apart, so a time that ended up on the wrong entry would show.
    cases.push_back({"AddFromEverySource",
                     [](ZipEditor& e, const TempDir& dir) {
                         std::string fault;
                         velk_test::writeFileBytes(dir.file("disk.txt"), velk_test::repetitiveText(20000));
                         expectDone(e.addFolder(L"added", kTime, ZipEditor::kDefaultMode, fault), fault);
                         expectDone(e.addFromFile(L"added/disk.txt", velk_test::widen(dir.file("disk.txt")).c_str(),
                                                  kTime + 2, 0100755, fault),
                                    fault);
                         ZipPackage::EZipStatus status = ZipPackage::eZipOk;
                         // The package is destroyed when this lambda returns, before the test
                         // commits, so addFromStream has to take the content during the call and
                         // not keep the stream.
                         std::unique_ptr<ZipPackage, void (*)(ZipPackage*)> package(
                             ZipPackage::create(status), [](ZipPackage* p) { p->destroy(); });
                         auto* part = package->getRoot()->createPart(L"s");
                         // The same size and seed are used again in the expected entry below,
                         // which must therefore change together with this line.
                         const std::string streamed = velk_test::noiseBytes(300000, 7);
                         part->writeByteArray(streamed.data(), static_cast<std::uint32_t>(streamed.size()));
                         // Writing leaves the position at the end of the part, so it goes back to
                         // the start before the part serves as a source.
                         part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
                         expectDone(e.addFromStream(wide("added/\xE2\x82\xAC.bin").c_str(), *part, kTime + 4, 0640,
                                                    fault),
                                    fault);
                         // An empty entry with mode 0, which is expected back as the default for a
                         // file, 0100644.
                         expectDone(e.addFromMemory(L"added/empty", "", 0, kTime + 6, 0, fault), fault);
                     },
                     with(kSampleNames, {"added/", "added/disk.txt", "added/\xE2\x82\xAC.bin", "added/empty"}),
                     {{"added/", {"", kTime, 040755}},
                      {"added/disk.txt", {velk_test::repetitiveText(20000), kTime + 2, 0100755}},
                      {"added/\xE2\x82\xAC.bin", {velk_test::noiseBytes(300000, 7), kTime + 4, 0100640}},
                      {"added/empty", {"", kTime + 6, 0100644}}},
                     {}});
    // Unlike ReplaceInPlace, removing first gives up the old place: the name is expected at the
    // end of the listing. It is also listed as added, because the original archive holds other
    // content under the same name.
    cases.push_back({"RemoveThenAddTheName",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.remove(e.find(L"t/README"), fault), fault);
                         expectDone(e.addFromMemory(L"t/README", "again", 5, kTime, 0, fault), fault);
                     },
                     with(without(kSampleNames, "t/README"), {"t/README"}),
                     {{"t/README", {"again", kTime, 0100644}}}, {}});
    // The sources stay in the listing and are still compared byte for byte, while each copy is
    // checked like a rename. The directory copy has no data but must keep its time and mode.
    cases.push_back({"CopyEntries",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.copy(e.find(L"t/README"), L"copy/README", fault), fault);
                         expectDone(e.copy(e.find(L"desc.txt"), L"desc-copy.txt", fault), fault);
                         expectDone(e.copy(e.find(L"empty/"), L"empty-copy/", fault), fault);
                     },
                     with(kSampleNames, {"copy/README", "desc-copy.txt", "empty-copy/"}),
                     {},
                     {{"copy/README", "t/README"}, {"desc-copy.txt", "desc.txt"}, {"empty-copy/", "empty/"}}});
    EditCase comment{"NewComment",
                     [](ZipEditor& e, const TempDir&) {
                         std::string fault;
                         expectDone(e.setComment("another comment", fault), fault);
                     },
                     kSampleNames, {}, {}};
    // Replaces the default member value, which expects the comment of the sample archive.
    comment.comment = "another comment";
    cases.push_back(comment);
    return cases;
}

class EditTable : public ::testing::TestWithParam<EditCase>
{
};

// Edits a copy of the sample archive, then judges each resulting entry in one of three ways: as
// new content, as old data under a new header, or as bytes that did not change at all. The listing
// is compared first, so a missing, surplus or misplaced entry shows too.
TEST_P(EditTable, CommittedArchiveHoldsTheEditAndTheRestAsItWas)
{
    const EditCase& edit = GetParam();
    TempDir dir;
    const std::string original = dir.file("original.zip");
    const std::string archive = dir.file("archive.zip");
    sampleArchive().writeTo(original);
    // The commit replaces the edited file, so the original stays aside as the reference for the
    // comparisons below.
    std::filesystem::copy_file(original, archive);
    {
        // The block destroys the editor, and with it any hold on the file, before the archive is
        // read back.
        EditorPtr editor = openEditor(archive);
        ASSERT_NE(editor, nullptr);
        edit.edit(*editor, dir);
        std::string fault;
        ASSERT_TRUE(editor->commit(fault)) << fault;
    }

    const auto oldEntries = readArchive(original);
    const auto newEntries = readArchive(archive);
    std::vector<std::string> names;
    for (const auto& entry : newEntries)
        names.push_back(entry.name);
    EXPECT_EQ(names, edit.names);

    const auto oldBytes = entryBytes(original);
    const auto newBytes = entryBytes(archive);
    // Gives a blank entry when the name is missing, so a wrong name in a case table shows as a
    // failed comparison and not as a read past the end.
    const auto oldEntry = [&](const std::string& name) {
        const auto found = std::find_if(oldEntries.begin(), oldEntries.end(), [&](const auto& e) { return e.name == name; });
        return found == oldEntries.end() ? editortest::ReadEntry{} : *found;
    };
    for (const auto& entry : newEntries) {
        SCOPED_TRACE(entry.name);
        // New content is tested for first, since replaced and re-added names are found in the
        // original archive as well.
        if (const auto added = edit.added.find(entry.name); added != edit.added.end()) {
            EXPECT_EQ(entry.content, added->second.content);
            EXPECT_EQ(entry.time, added->second.time);
            EXPECT_EQ(entry.mode, added->second.mode);
        } else if (const auto from = edit.renamedFrom.find(entry.name); from != edit.renamedFrom.end()) {
            // The data and descriptor are the old ones under a new header.
            const editortest::ReadEntry before = oldEntry(from->second);
            EXPECT_EQ(entry.content, before.content);
            EXPECT_EQ(entry.time, before.time);
            EXPECT_EQ(entry.mode, before.mode);
            // The local header holds the name and so must differ; what comes after it must not.
            // For desc.txt that is the deflated data and its signed descriptor.
            EXPECT_EQ(afterLocalHeader(newBytes.at(entry.name)), afterLocalHeader(oldBytes.at(from->second)));
        } else {
            // Local header, data and descriptor copied as they were.
            ASSERT_TRUE(oldBytes.contains(entry.name));
            // This is also what protects the bzip2 entry. Its content below is only the same fault
            // text on both sides, while the span shows that its payload survived.
            EXPECT_EQ(newBytes.at(entry.name), oldBytes.at(entry.name));
            const editortest::ReadEntry before = oldEntry(entry.name);
            EXPECT_EQ(entry.content, before.content);
            EXPECT_EQ(entry.time, before.time);
            EXPECT_EQ(entry.mode, before.mode);
        }
    }
    EditorPtr reopened = openEditor(archive);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->comment(), edit.comment);
    // No case touches this entry, so its timestamp field must still yield the time given in
    // sampleArchive() after each kind of edit.
    const std::uint64_t commented = reopened->find(L"commented");
    ASSERT_NE(commented, ZipEditor::kNotFound);
    EXPECT_EQ(reopened->entry(commented)->modificationTime, 1234567890);
}

// Names each test after its case, so that a single edit can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Edits, EditTable, ::testing::ValuesIn(editCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Editor, RefusesWhatWouldBreakTheArchiveOrLoseAnEntry)
{
    TempDir dir;
    const std::string archive = dir.file("archive.zip");
    sampleArchive().writeTo(archive);
    EditorPtr editor = openEditor(archive);
    ASSERT_NE(editor, nullptr);
    std::string fault;
    // Indices are kept across the edits below: removing one entry must not shift the index of
    // another.
    const std::uint64_t upper = editor->find(L"t/README");
    const std::uint64_t lower = editor->find(L"t/readme");
    ASSERT_NE(upper, lower);
    // The lookup respects case in directory names too: T/README is not t/README.
    EXPECT_EQ(editor->find(L"T/README"), ZipEditor::kNotFound);

    // The other entry of the case pair has exactly this name, so the rename would leave two
    // entries that cannot be told apart.
    EXPECT_FALSE(editor->rename(upper, L"t/readme", fault));
    EXPECT_EQ(fault, "an entry of that name exists already");
    // A trailing slash marks a directory. A file cannot take such a name, a directory cannot lose
    // it, and content cannot be added under it.
    EXPECT_FALSE(editor->rename(upper, L"t/dir/", fault));
    EXPECT_FALSE(editor->rename(editor->find(L"empty/"), L"file", fault));
    EXPECT_FALSE(editor->addFromMemory(L"folder/", "x", 1, kTime, 0, fault));
    // Nothing is left of this name once its separators are taken away.
    EXPECT_FALSE(editor->addFromMemory(L"//", "x", 1, kTime, 0, fault));
    EXPECT_FALSE(editor->addFromFile(L"missing", velk_test::widen(dir.file("missing")).c_str(), kTime, 0, fault));
    EXPECT_FALSE(fault.empty());

    EXPECT_TRUE(editor->remove(upper, fault)) << fault;
    // A removed entry keeps its index, which now answers with null. A second removal through it
    // fails instead of hitting a neighbour.
    EXPECT_EQ(editor->entry(upper), nullptr);
    EXPECT_FALSE(editor->remove(upper, fault));
    EXPECT_EQ(editor->find(L"t/README"), ZipEditor::kNotFound);
    EXPECT_EQ(editor->find(L"t/readme"), lower);

    EXPECT_TRUE(editor->commit(fault)) << fault;
    // A successful commit ends the editor's work on its own file: a second commit and further
    // additions are refused. Compare commitAs and writeTo, which leave the editor usable.
    EXPECT_FALSE(editor->commit(fault));
    EXPECT_FALSE(editor->addFolder(L"late", kTime, 0, fault));
}

TEST(Editor, AnEntryWithAFaultMustGoBeforeACommit)
{
    TempDir dir;
    const std::string archive = dir.file("archive.zip");
    ZipFixture zip;
    zip.addFile("good", "good");
    // The local header says "other" while the central directory says "bad". The archive still
    // opens, and the mismatch stays with the entry as its fault.
    zip.addFile("bad", "bad").localName = "other";
    zip.writeTo(archive);
    const std::string before = velk_test::readFileBytes(archive);

    EditorPtr editor = openEditor(archive);
    ASSERT_NE(editor, nullptr);
    const std::uint64_t bad = editor->find(L"bad");
    ASSERT_NE(bad, ZipEditor::kNotFound);
    EXPECT_FALSE(editor->entry(bad)->fault.empty());
    std::string fault;
    EXPECT_FALSE(editor->commit(fault));
    // The message starts with the entry's name, which tells the user which entry has to be
    // removed.
    EXPECT_NE(fault.find("bad: "), std::string::npos) << fault;
    EXPECT_EQ(velk_test::readFileBytes(archive), before);
    // A failure before anything is written leaves the editor editable.
    EXPECT_TRUE(editor->remove(bad, fault)) << fault;
    EXPECT_TRUE(editor->commit(fault)) << fault;
    const auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "good");
}

TEST(Editor, CreatesANewArchive)
{
    TempDir dir;
    const std::string archive = dir.file("new.zip");
    // The file does not exist yet. Creating an editor takes only the path, and the archive is
    // there to be read after the commit.
    EditorPtr editor(ZipEditor::create(velk_test::widen(archive).c_str()));
    ASSERT_NE(editor, nullptr);
    std::string fault;
    ASSERT_TRUE(editor->addFromMemory(L"a", "alpha", 5, kTime, 0, fault)) << fault;
    ASSERT_TRUE(editor->commit(fault)) << fault;
    const auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "alpha");
}

TEST(Editor, WritesElsewhereFromAFileOrFromMemory)
{
    TempDir dir;
    const std::string archive = dir.file("archive.zip");
    const std::string copy = dir.file("copy.zip");
    sampleArchive().writeTo(archive);
    const std::string before = velk_test::readFileBytes(archive);
    std::string fault;

    EditorPtr fromFile = openEditor(archive);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_TRUE(fromFile->remove(fromFile->find(L"t/readme"), fault)) << fault;
    ASSERT_TRUE(fromFile->addFromMemory(L"n", "new", 3, kTime, 0, fault)) << fault;
    ASSERT_TRUE(fromFile->commitAs(velk_test::widen(copy).c_str(), fault)) << fault;
    // commitAs writes to the other path and must leave the archive it reads from as it was.
    EXPECT_EQ(velk_test::readFileBytes(archive), before);
    std::string streamed;
    const auto sink = [&](const unsigned char* data, std::size_t size) {
        streamed.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    // The editor goes on after either; the sink gets the very same bytes.
    ASSERT_TRUE(fromFile->writeTo(sink, fault)) << fault;
    EXPECT_EQ(streamed, velk_test::readFileBytes(copy));

    // This editor works on the bytes of `before`, which stays alive and unchanged until the end of
    // the test.
    EditorPtr fromMemory(ZipEditor::open(reinterpret_cast<const unsigned char*>(before.data()), before.size(), fault));
    ASSERT_NE(fromMemory, nullptr) << fault;
    ASSERT_TRUE(fromMemory->remove(fromMemory->find(L"t/readme"), fault)) << fault;
    ASSERT_TRUE(fromMemory->addFromMemory(L"n", "new", 3, kTime, 0, fault)) << fault;
    // An editor opened on memory has no file to commit to, so its result can only go to a sink or
    // to another path.
    EXPECT_FALSE(fromMemory->commit(fault));
    std::string fromMemoryBytes;
    ASSERT_TRUE(fromMemory->writeTo(
        [&](const unsigned char* data, std::size_t size) {
            fromMemoryBytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        fault))
        << fault;
    // The same edits on the same archive must give the same bytes, whether the source was a file
    // or memory.
    EXPECT_EQ(fromMemoryBytes, streamed);
    const auto entries = readArchive(copy);
    // One entry went and one came, so the count is that of the sample archive again, and the new
    // entry stands last.
    ASSERT_EQ(entries.size(), kSampleNames.size());
    EXPECT_EQ(entries.back().content, "new");

    std::size_t pieces = 0;
    // The sink accepts two pieces and refuses the third. That must end the writing at once with a
    // fault of its own, not pass as a success.
    EXPECT_FALSE(fromFile->writeTo([&](const unsigned char*, std::size_t) { return ++pieces < 3; }, fault));
    EXPECT_EQ(fault, "stopped");
}

std::vector<std::string> listing(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(velk_test::diskPath(directory)))
        names.push_back(entry.path().filename().string());
    // The order of directory_iterator is unspecified, so the names are sorted to make the result
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Commits the same edits again and again, with the first write failing, then the second, and so
// on, until a commit needs fewer writes than the failing step and gets through. After each failure
// the old archive must be intact and the editor must still hold its edits for the next try.
TEST(EditorFaults, WriteFailingAtEveryStepKeepsTheOldArchive)
{
    TempDir dir;
    const std::string archive = dir.file("archive.zip");
    sampleArchive().writeTo(archive);
    const std::string before = velk_test::readFileBytes(archive);
    EditorPtr editor = openEditor(archive);
    ASSERT_NE(editor, nullptr);
    std::string fault;
    ASSERT_TRUE(editor->rename(editor->find(L"desc.txt"), L"renamed.txt", fault)) << fault;
    ASSERT_TRUE(editor->remove(editor->find(L"t/README"), fault)) << fault;
    // The noise bytes are a temporary that dies at the end of this statement, long before the
    // commits, so the editor must have taken them during the call.
    ASSERT_TRUE(editor->addFromMemory(L"new.bin", velk_test::noiseBytes(5000, 3).data(), 5000, kTime, 0, fault));

    std::uint64_t failures = 0;
    for (std::uint64_t step = 0;; ++step) {
        // Ends the loop if commits keep failing for a reason other than the injected fault.
        ASSERT_LT(step, 1000u) << "a commit that never gets through";
        bool committed = false;
        {
            // A new environment for each round, so nothing of an earlier failure carries over.
            velk_test::FaultInjectingEnv env;
            env.failWrite(step, std::make_error_code(std::errc::no_space_on_device));
            committed = Velk::Serialization::ZipEditorTestAccess::commit(env, *editor, fault);
        }
        if (committed)
            break;
        ++failures;
        EXPECT_FALSE(fault.empty());
        EXPECT_EQ(velk_test::readFileBytes(archive), before) << "write " << step;
        // No temporary file may stay behind next to the archive.
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"archive.zip"}) << "write " << step;
    }
    // Guards the test itself: if the injected faults never reached the commit, the first round
    // would succeed and nothing would have been tested.
    EXPECT_GT(failures, 3u);
    const auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), kSampleNames.size());
    EXPECT_EQ(entries.back().name, "new.bin");
    EXPECT_EQ(entries.back().content, velk_test::noiseBytes(5000, 3));
}

// An edit of an archive holding 96 MiB of entries asks for a few MiB at
// most: the untouched entries are copied, never loaded or inflated.
TEST(EditorMemory, EditOfALargeArchiveAllocatesLittle)
{
    TempDir dir;
    const std::string archive = dir.file("large.zip");
    {
        // The block frees the fixture, which holds the large contents in memory, before the edit
        // begins.
        ZipFixture zip;
        // Noise stored as it is keeps the archive itself above 48 MiB, so loading even this one
        // entry would break the limit below.
        zip.addFile("stored.bin", velk_test::noiseBytes(48u << 20, 1));
        zip.addFile("deflated.txt", velk_test::repetitiveText(48u << 20), 8);
        for (int i = 0; i < 200; ++i)
            zip.addFile("small/" + std::to_string(i), std::to_string(i));
        zip.writeTo(archive);
    }
    const std::uint64_t archiveSize = std::filesystem::file_size(archive);

    // Reset only now, so that building the fixture does not count towards the edit.
    velk_test::probe::resetMeter();
    {
        EditorPtr editor = openEditor(archive);
        ASSERT_NE(editor, nullptr);
        std::string fault;
        ASSERT_TRUE(editor->addFromMemory(L"tiny.txt", "hi\n", 3, kTime, 0, fault)) << fault;
        // The largest deflated entry is the one renamed: it needs a new header, yet its data must
        // not be inflated or loaded for it.
        ASSERT_TRUE(editor->rename(editor->find(L"deflated.txt"), L"renamed.txt", fault)) << fault;
        ASSERT_TRUE(editor->remove(editor->find(L"small/7"), fault)) << fault;
        ASSERT_TRUE(editor->commit(fault)) << fault;
    }
    // Taken before entryBytes() below, which loads the whole archive into a string and would spoil
    // the figure.
    const std::uint64_t requested = velk_test::probe::requestedBytes();
    // Where the system has no kernel copy (Windows), each 16 MiB piece of a
    // raw copy goes through a copy buffer of its own, 1 MiB: the stored
    // entry takes three.
    EXPECT_LT(requested, 12u << 20) << "of an archive of " << archiveSize << " bytes";
    RecordProperty("requested_bytes", static_cast<int>(requested));

    const auto entries = editortest::entryBytes(archive);
    // Two large and 200 small entries, less small/7, plus tiny.txt: 202 - 1 + 1.
    EXPECT_EQ(entries.size(), 202u);
    EXPECT_TRUE(entries.contains("renamed.txt"));
    EXPECT_TRUE(entries.contains("tiny.txt"));
    EXPECT_FALSE(entries.contains("small/7"));
}

} // namespace
