// The public case folding follows the rule a package applies to its names:
// two names it calls equal are one name in a folder, and its order is the
// order of the package's nodes.
#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Velk::Serialization::CaseFolding;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Names in several scripts, with pairs that fold together and pairs that
// simple case folding keeps apart (sharp s and "ss", dotless i and i).
const std::vector<std::wstring> kNames = {
    L"readme.TXT", L"README.txt", L"\u00C4rger", L"\u00E4RGER", L"\u03A3\u03C3\u03C2", L"\u03C3\u03C3\u03C3",
    L"\u212A", L"k", L"\u00DF", L"ss", L"\u0131", L"i", L"I", L"\U00010400", L"\U00010428", L"\uAB70", L"\u13A0",
    L"\u4E2D\u6587", L"_", L"z",
};

TEST(PublicCaseFolding, NamesEqualIgnoringCaseAreOneNameInAFolder)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    for (const std::wstring& first : kNames) {
        for (const std::wstring& second : kNames) {
            SCOPED_TRACE(testing::Message() << "names " << testing::PrintToString(first) << " and "
                                            << testing::PrintToString(second));
            ZipPackage* package = ZipPackage::create(status);
            ASSERT_NE(package, nullptr);
            ZipFolder* root = package->getRoot();
            ZipPart* made = root->createPart(first.c_str());
            ASSERT_NE(made, nullptr);
            const bool equal = CaseFolding::equalIgnoringCase(first, second);
            EXPECT_EQ(root->getPart(second.c_str()) == made, equal);
            EXPECT_EQ(CaseFolding::compareIgnoringCase(first, second) == 0, equal);
            EXPECT_EQ(CaseFolding::foldCase(first) == CaseFolding::foldCase(second), equal);
            if (!equal) {
                // The package's order of nodes is the order of the comparison.
                ZipPart* other = root->createPart(second.c_str());
                ASSERT_NE(other, nullptr);
                EXPECT_EQ(*made < *other, CaseFolding::compareIgnoringCase(first, second) < 0);
                EXPECT_EQ(sign(CaseFolding::compareIgnoringCase(first, second)),
                          -sign(CaseFolding::compareIgnoringCase(second, first)));
            }
            package->destroy();
        }
    }
}

TEST(PublicCaseFolding, FoldsCodePointsByTheUnicodeTable)
{
    struct Fold
    {
        char32_t from;
        char32_t to;
    };
    const Fold kFolds[] = {
        {U'A', U'a'},          {U'a', U'a'},          {U'\u00C4', U'\u00E4'}, {U'\u03A3', U'\u03C3'},
        {U'\u03C2', U'\u03C3'}, {U'\u212A', U'k'},     {U'\u017F', U's'},      {U'\u1E9E', U'\u00DF'},
        {U'\u0130', U'\u0130'}, {U'\u0131', U'\u0131'}, {U'\uAB70', U'\u13A0'}, {U'\U00010400', U'\U00010428'},
        {U'\U0001E900', U'\U0001E922'}, {U'\u4E2D', U'\u4E2D'}, {0xD800, 0xD800},
    };
    for (const Fold& fold : kFolds)
        EXPECT_EQ(static_cast<std::uint32_t>(CaseFolding::foldCase(fold.from)), static_cast<std::uint32_t>(fold.to))
            << std::hex << "U+" << static_cast<std::uint32_t>(fold.from);
    EXPECT_EQ(CaseFolding::foldCase(std::wstring_view(L"Stra\u00DFe \u0394\u0399\u0391 \U00010400")),
              L"stra\u00DFe \u03B4\u03B9\u03B1 \U00010428");
}

} // namespace
