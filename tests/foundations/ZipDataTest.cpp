// The node base: names, parent links, order and the base copyTo.
#include "tests/fixtures/access/ZipDataTestAccess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Velk::Serialization::TestNode;
using Velk::Serialization::ZipDataTestAccess;
using Velk::Serialization::ZipData;

// Writes a missing name as "<null>", so a comparison can tell it from an empty name, and no string
// is built from a null pointer.
std::wstring nameOf(const ZipData& node)
{
    return node.getName() != nullptr ? std::wstring(node.getName()) : std::wstring(L"<null>");
}

TEST(ZipData, DefaultNodeHasNoNameAndNoParent)
{
    TestNode node;
    EXPECT_EQ(node.getName(), nullptr);
    EXPECT_EQ(node.getParent(), nullptr);
}

TEST(ZipData, ConstructorCopiesTheNameAndKeepsTheParent)
{
    TestNode parent(nullptr, L"");
    std::wstring text = L"na\u00EFve";
    TestNode child(&parent, text.c_str());
    // Changing the source after construction shows that the node does not read the caller's text
    // later; the pointer check below confirms separate storage.
    text[0] = L'X';
    EXPECT_EQ(nameOf(child), L"na\u00EFve");
    EXPECT_NE(child.getName(), text.c_str());
    EXPECT_EQ(child.getParent(), &parent);
    EXPECT_EQ(nameOf(parent), L"");
}

TEST(ZipData, SetNameStoresAnOwnCopy)
{
    struct Case
    {
        const char* what;
        const wchar_t* text;
        bool strip;
        const wchar_t* expected;
    };
    // The strip flag removes one last character whatever it is, so "abc" becomes "ab" and "a"
    // becomes empty. The empty text has nothing to remove and must not run below length zero.
    const Case cases[] = {
        {"whole text", L"folder\\", false, L"folder\\"},
        {"strip drops the trailing delimiter", L"folder\\", true, L"folder"},
        {"strip drops any last character", L"abc", true, L"ab"},
        {"strip of one character", L"a", true, L""},
        {"strip of the empty text stays empty", L"", true, L""},
        {"empty text", L"", false, L""},
        {"delimiter inside is kept", L"a\\b", false, L"a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from "old" makes each case a replacement, so a call that did nothing would fail
        // the comparison.
        TestNode node(nullptr, L"old");
        node.setName(c.text, c.strip);
        EXPECT_EQ(nameOf(node), c.expected);
        EXPECT_NE(node.getName(), c.text);
    }
}

TEST(ZipData, SetNameAcceptsItsOwnNameAndATailOfIt)
{
    TestNode node(nullptr, L"prefix\\tail");
    // The argument points into the node's own storage here, so setName has to finish reading the
    // text before it releases or overwrites the old name.
    node.setName(node.getName(), false);
    EXPECT_EQ(nameOf(node), L"prefix\\tail");
    // "prefix\" is 7 characters long, so the pointer starts at "tail", inside the name being
    // replaced.
    node.setName(node.getName() + 7, false);
    EXPECT_EQ(nameOf(node), L"tail");
    node.setName(node.getName(), true);
    EXPECT_EQ(nameOf(node), L"tai");
}

TEST(ZipData, NullNameIsIgnored)
{
    TestNode node(nullptr, L"kept");
    node.setName(nullptr, false);
    EXPECT_EQ(nameOf(node), L"kept");
    TestNode unnamed(nullptr, nullptr);
    EXPECT_EQ(unnamed.getName(), nullptr);
}

TEST(ZipData, TerminateNameAtShortensInPlace)
{
    struct Case
    {
        const char* what;
        std::uint64_t index;
        const wchar_t* expected;
    };
    // The name has 5 characters. Index 5 is its existing terminator, index 4 cuts off the
    // backslash, and 6 or 1000 lie outside and must change nothing.
    const Case cases[] = {
        {"at the length", 5, L"name\\"},
        {"drops the last character", 4, L"name"},
        {"at 0", 0, L""},
        {"past the end", 6, L"name\\"},
        {"far past the end", 1000, L"name\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestNode node(nullptr, L"name\\");
        const wchar_t* before = node.getName();
        ZipDataTestAccess::terminateNameAt(node, c.index);
        EXPECT_EQ(nameOf(node), c.expected);
        // The same pointer means the name was cut in its existing storage, not reallocated.
        EXPECT_EQ(node.getName(), before);
    }
    TestNode unnamed;
    // With no name there is no character to overwrite, so even index 0 must leave the pointer
    // null.
    ZipDataTestAccess::terminateNameAt(unnamed, 0);
    EXPECT_EQ(unnamed.getName(), nullptr);
}

TEST(ZipData, SetParentChangesOnlyTheLink)
{
    TestNode a(nullptr, L"a");
    TestNode b(nullptr, L"b");
    TestNode child(&a, L"child");
    ZipDataTestAccess::setParent(child, &b);
    EXPECT_EQ(child.getParent(), &b);
    ZipDataTestAccess::setParent(child, nullptr);
    EXPECT_EQ(child.getParent(), nullptr);
    EXPECT_EQ(nameOf(child), L"child");
}

TEST(ZipData, OrderIgnoresCase)
{
    struct Case
    {
        const wchar_t* a;
        const wchar_t* b;
        bool aLess;
        bool bLess;
    };
    // Each pair is compared both ways; false in both directions means the names are equivalent, as
    // with "Folder" and "fOLDER". Case folding also has to cover letters outside ASCII, and a
    // prefix sorts first.
    const Case cases[] = {
        {L"apple", L"Banana", true, false},
        {L"Apple", L"banana", true, false},
        {L"Folder", L"fOLDER", false, false},
        {L"\u00C4rger", L"\u00E4rger", false, false},
        {L"", L"a", true, false},
        {L"a", L"ab", true, false},
        {L"a\\z", L"a\\Z", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TestNode a(nullptr, c.a);
        TestNode b(nullptr, c.b);
        EXPECT_EQ(a < b, c.aLess);
        EXPECT_EQ(b < a, c.bLess);
    }
}

TEST(ZipData, NodeWithoutNameOrdersAsTheEmptyName)
{
    TestNode unnamed;
    TestNode empty(nullptr, L"");
    TestNode named(nullptr, L"a");
    EXPECT_TRUE(unnamed < named);
    EXPECT_FALSE(named < unnamed);
    // Neither is less than the other, so a null name and an empty one share the same place in the
    // order.
    EXPECT_FALSE(unnamed < empty);
    EXPECT_FALSE(empty < unnamed);
}

TEST(ZipData, BaseCopyToCopiesNothing)
{
    TestNode target(nullptr, L"target");
    TestNode node(&target, L"node");
    // The result is false for a real target as well as for null, and the checks below show that
    // names and the parent link survive the call.
    EXPECT_FALSE(node.copyTo(&target));
    EXPECT_FALSE(node.copyTo(nullptr));
    EXPECT_EQ(nameOf(target), L"target");
    EXPECT_EQ(nameOf(node), L"node");
    EXPECT_EQ(node.getParent(), &target);
}

TEST(ZipData, DelimiterIsTheBackslash)
{
    EXPECT_EQ(ZipData::getDelimiterChar(), L'\\');
    // The numeric check fixes the character code itself, independently of how the literal is
    // written.
    EXPECT_EQ(static_cast<int>(ZipData::getDelimiterChar()), 0x5C);
}

} // namespace
