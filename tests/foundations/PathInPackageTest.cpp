// ZipData::getPathInPackage: the path from below the root down to a node,
// built into the caller's buffer, checked against the plain recursive
// definition and against the results a host relies on.
#include "tests/fixtures/access/ZipDataTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::TestNode;
using Velk::Serialization::ZipData;

constexpr std::size_t kBufferSize = 48;
constexpr wchar_t kCanary = L'#';

// The definition, literally: ancestors first (each with a delimiter) when the
// buffer starts empty, then the node's own name and, with the flag, one
// delimiter; null as soon as something does not fit.
const wchar_t* recursivePath(const ZipData* node, wchar_t* buffer, std::uint64_t capacity, std::uint64_t& length,
                             bool trailingDelimiter)
{
    if (capacity == 0 || capacity <= length)
        return nullptr;
    if (length == 0 && node->getParent() != nullptr) {
        if (recursivePath(node->getParent(), buffer, capacity, length, true) == nullptr)
            return nullptr;
    }
    const wchar_t* name = node->getName() != nullptr ? node->getName() : L"";
    const std::uint64_t n = std::wcslen(name);
    if (n == 0)
        return buffer;
    if (capacity <= length + n + (trailingDelimiter ? 1 : 0))
        return nullptr;
    std::wcscat(buffer, name);
    length += n;
    if (trailingDelimiter) {
        buffer[length] = L'\\';
        ++length;
        buffer[length] = L'\0';
    }
    return buffer;
}

struct Buffer
{
    std::array<wchar_t, kBufferSize> chars;

    explicit Buffer(const std::wstring& initial)
    {
        chars.fill(kCanary);
        std::copy(initial.begin(), initial.end(), chars.begin());
        chars[initial.size()] = L'\0';
    }
};

// A small forest: nodes are kept alive by the fixture, each with a label.
class PathForest
{
public:
    TestNode* add(TestNode* parent, const wchar_t* name)
    {
        m_nodes.push_back(std::make_unique<TestNode>(parent, name));
        return m_nodes.back().get();
    }

    const std::vector<std::unique_ptr<TestNode>>& nodes() const { return m_nodes; }

private:
    std::vector<std::unique_ptr<TestNode>> m_nodes;
};

PathForest makeForest()
{
    PathForest forest;
    TestNode* root = forest.add(nullptr, L"");
    TestNode* a = forest.add(root, L"A");
    forest.add(a, L"p");
    TestNode* alpha = forest.add(root, L"Alpha");
    TestNode* empty = forest.add(alpha, L"");
    TestNode* beta = forest.add(empty, L"beta");
    forest.add(beta, L"gamma.txt");
    TestNode* unnamed = forest.add(beta, nullptr);
    forest.add(unnamed, L"\u00C4\u03A3\u0416");
    TestNode* solo = forest.add(nullptr, L"solo");
    forest.add(solo, L"x");
    return forest;
}

std::wstring describe(const ZipData& node)
{
    std::wstring name = node.getName() != nullptr ? node.getName() : L"<null>";
    return name.empty() ? L"<empty>" : name;
}

// Every node, both flags, every capacity up to past the full path, with an
// empty buffer and with text already in it: the same result, the same
// length and the same buffer contents, down to the characters that were not
// written, as the recursive definition.
TEST(PathInPackage, MatchesTheRecursiveDefinition)
{
    const PathForest forest = makeForest();
    for (const auto& node : forest.nodes()) {
        for (const bool flag : {false, true}) {
            for (const std::wstring initial : {L"", L"pre\\"}) {
                for (std::uint64_t capacity = 0; capacity <= 40; ++capacity) {
                    SCOPED_TRACE(testing::Message() << "node " << testing::PrintToString(describe(*node))
                                                    << " flag " << flag << " initial length " << initial.size()
                                                    << " capacity " << capacity);
                    Buffer expected(initial);
                    Buffer actual(initial);
                    std::uint64_t expectedLength = initial.size();
                    std::uint64_t actualLength = initial.size();
                    const wchar_t* expectedResult =
                        recursivePath(node.get(), expected.chars.data(), capacity, expectedLength, flag);
                    const wchar_t* actualResult =
                        node->getPathInPackage(actual.chars.data(), capacity, actualLength, flag);
                    EXPECT_EQ(actualResult == nullptr, expectedResult == nullptr);
                    if (actualResult != nullptr) {
                        EXPECT_EQ(actualResult, actual.chars.data());
                    }
                    EXPECT_EQ(actualLength, expectedLength);
                    EXPECT_EQ(actual.chars, expected.chars);
                }
            }
        }
    }
}

struct PathCall
{
    std::wstring text;
    std::uint64_t length;
    bool ok;
};

PathCall pathOf(const ZipData& node, std::uint64_t capacity, bool flag, const std::wstring& initial = L"")
{
    Buffer buffer(initial);
    std::uint64_t length = initial.size();
    const wchar_t* result = node.getPathInPackage(buffer.chars.data(), capacity, length, flag);
    return {std::wstring(buffer.chars.data()), length, result != nullptr};
}

TEST(PathInPackage, GivesThePathsAHostExpects)
{
    PathForest forest;
    TestNode* root = forest.add(nullptr, L"");
    TestNode* a = forest.add(root, L"A");
    TestNode* b = forest.add(a, L"B");
    TestNode* p = forest.add(b, L"p");
    TestNode* hole = forest.add(b, L"");
    TestNode* q = forest.add(hole, L"q");

    struct Case
    {
        const char* what;
        const ZipData* node;
        std::uint64_t capacity;
        bool flag;
        PathCall expected;
    };
    const Case cases[] = {
        {"root adds nothing", root, 10, false, {L"", 0, true}},
        {"root adds nothing, with the flag", root, 10, true, {L"", 0, true}},
        {"folder below the root, with the flag", a, 10, true, {L"A\\", 2, true}},
        {"folder below the root", a, 10, false, {L"A", 1, true}},
        {"part two levels down", p, 10, false, {L"A\\B\\p", 5, true}},
        {"folder entry form", b, 10, true, {L"A\\B\\", 4, true}},
        {"exact capacity", p, 6, false, {L"A\\B\\p", 5, true}},
        {"one short keeps the ancestors", p, 5, false, {L"A\\B\\", 4, false}},
        {"ancestor does not fit", p, 4, false, {L"A\\", 2, false}},
        {"first ancestor does not fit", p, 2, false, {L"", 0, false}},
        {"capacity 0", p, 0, false, {L"", 0, false}},
        {"empty name adds no delimiter", q, 10, false, {L"A\\B\\q", 5, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PathCall actual = pathOf(*c.node, c.capacity, c.flag);
        EXPECT_EQ(actual.text, c.expected.text);
        EXPECT_EQ(actual.length, c.expected.length);
        EXPECT_EQ(actual.ok, c.expected.ok);
    }
}

TEST(PathInPackage, WithTextInTheBufferOnlyTheOwnNameIsAppended)
{
    PathForest forest;
    TestNode* root = forest.add(nullptr, L"");
    TestNode* a = forest.add(root, L"A");
    TestNode* p = forest.add(a, L"p");

    PathCall call = pathOf(*p, 10, false, L"X\\");
    EXPECT_EQ(call.text, L"X\\p");
    EXPECT_EQ(call.length, 3u);
    EXPECT_TRUE(call.ok);

    call = pathOf(*p, 10, true, L"X\\");
    EXPECT_EQ(call.text, L"X\\p\\");
    EXPECT_EQ(call.length, 4u);

    // A length equal to the capacity is refused without writing.
    call = pathOf(*p, 2, false, L"X\\");
    EXPECT_EQ(call.text, L"X\\");
    EXPECT_EQ(call.length, 2u);
    EXPECT_FALSE(call.ok);
}

TEST(PathInPackage, NullBufferGivesNull)
{
    TestNode node(nullptr, L"a");
    std::uint64_t length = 0;
    EXPECT_EQ(node.getPathInPackage(nullptr, 10, length, false), nullptr);
    EXPECT_EQ(length, 0u);
}

// Archives can nest folders tens of thousands deep; the path is built
// without recursion and without allocation.
TEST(PathInPackage, VeryDeepNodes)
{
    constexpr std::size_t kDepth = 100000;
    PathForest forest;
    TestNode* node = forest.add(nullptr, L"");
    for (std::size_t i = 0; i < kDepth; ++i)
        node = forest.add(node, L"d");

    std::vector<wchar_t> buffer(2 * kDepth + 1, kCanary);
    buffer[0] = L'\0';
    std::uint64_t length = 0;
    ASSERT_NE(node->getPathInPackage(buffer.data(), buffer.size(), length, true), nullptr);
    EXPECT_EQ(length, 2 * kDepth);
    std::wstring expected;
    for (std::size_t i = 0; i < kDepth; ++i)
        expected += L"d\\";
    EXPECT_EQ(std::wstring(buffer.data()), expected);

    // Without room for the last delimiter everything but the deepest segment
    // is written.
    std::fill(buffer.begin(), buffer.end(), kCanary);
    buffer[0] = L'\0';
    length = 0;
    EXPECT_EQ(node->getPathInPackage(buffer.data(), 2 * kDepth, length, true), nullptr);
    EXPECT_EQ(length, 2 * kDepth - 2);
    EXPECT_EQ(std::wstring(buffer.data()), expected.substr(0, 2 * kDepth - 2));
}

} // namespace
