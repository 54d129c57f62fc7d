/*
 * Holds a table of archive listings, each paired with the tree text expected from it, and the
 * helpers that let parameterised tests run over its rows. treeShapes() builds the table once and
 * hands out a reference, while archivableTreeShapes() copies the rows that can also go through a
 * real archive. A row gives its label, listing and tree, then optionally the archivable flag and
 * the left-out text.
 */
#include "tests/package/TreeShapes.h"

namespace velk_test {

const std::vector<TreeShape>& treeShapes()
{
    // The row that uses this spells the same 300 characters again in its expected text, so the two
    // lengths must change together.
    const std::wstring longName(300, L'n');
    static const std::vector<TreeShape> shapes = {
        {"NoEntries", {}, ""},
        {"DirectoryEntriesForEveryFolder",
         {dir(L"a\\"), dir(L"a\\b\\"), file(L"a\\b\\c.dat", "c", 8), file(L"d.dat", "dd")},
         "d.dat #3 = \"dd\"\n[a] #0\n  [b] #1\n    c.dat #2 = \"c\"\n"},
        {"DirectoryMarkedOnlyByItsAttributes",
         {dirByAttributes(L"data\\"), file(L"data\\x", "x")},
         "[data] #0\n  x #1 = \"x\"\n"},
        {"NoDirectoryEntries", {file(L"a\\b\\c.dat", "c")}, "[a] #none\n  [b] #none\n    c.dat #0 = \"c\"\n"},
        {"ChildrenBeforeTheirFolders",
         {file(L"a\\b\\c.dat", "c"), dir(L"a\\b\\"), file(L"d.dat", "dd"), dir(L"a\\")},
         "d.dat #2 = \"dd\"\n[a] #3\n  [b] #1\n    c.dat #0 = \"c\"\n"},
        {"ImpliedParentOfTwoFolders", {dir(L"x\\a\\"), dir(L"x\\y\\")}, "[x] #none\n  [y] #1\n  [a] #0\n"},
        {"ImpliedFolderBesideListedOnes",
         {file(L"ab\\z.dat", "z"), dir(L"a\\"), dir(L"b\\")},
         "[b] #2\n[ab] #none\n  z.dat #0 = \"z\"\n[a] #1\n"},
        {"TopLevelFoldersDescendingPartsInArchiveOrder",
         {file(L"z.dat", "1"), dir(L"a\\"), dir(L"b\\"), file(L"m.dat", "2"), dir(L"c\\")},
         "z.dat #0 = \"1\"\nm.dat #3 = \"2\"\n[c] #4\n[b] #2\n[a] #1\n"},
        {"PartsDifferingOnlyInCaseFirstStays",
         {file(L"f\\x.txt", "first"), file(L"f\\X.TXT", "second"), file(L"R.txt", "third"), file(L"r.TXT", "fourth")},
         "R.txt #2 = \"third\"\n[f] #none\n  x.txt #0 = \"first\"\n",
         true,
         "f\\X.TXT -> f\\x.txt (part)\nr.TXT -> R.txt (part)\n"},
        {"ExactDuplicatesLeaveOutTheirSecondEntry",
         {dir(L"d\\"), file(L"d\\x", "1"), file(L"d\\x", "2"), dir(L"d\\"), dir(L"d\\e\\"), dir(L"D\\E\\")},
         "[d] #3\n  x #1 = \"1\"\n  [E] #5\n",
         true,
         "d\\ -> d\\ (folder)\nd\\e\\ -> d\\E\\ (folder)\nd\\x -> d\\x (part)\n"},
        {"EmptyAndDeflatedParts",
         {file(L"empty", ""), file(L"deflated", std::string(20, 'z'), 8)},
         "empty #0 = \"\"\ndeflated #1 = \"zzzzzzzzzzzzzzzzzzzz\"\n"},
        {"Utf8Names",
         {file(L"\u65e5\u672c\\\u00fc.txt", "u")},
         "[\xE6\x97\xA5\xE6\x9C\xAC] #none\n  \xC3\xBC.txt #0 = \"u\"\n"},
        {"PartsOnlyAtTheRoot", {file(L"one", "1"), file(L"two", "2")}, "one #0 = \"1\"\ntwo #1 = \"2\"\n"},
        {"ChildFoldersDescendingWithMixedCase",
         {dir(L"p\\"), dir(L"P\\b\\"), dir(L"p\\A\\"), dir(L"p\\c\\")},
         "[p] #0\n  [c] #3\n  [b] #1\n  [A] #2\n"},
        {"ImpliedFolderTakesTheNameOfTheFirstPartNeedingIt",
         {file(L"Docs\\a", "1"), file(L"DOCS\\b", "2"), file(L"docs\\sub\\c", "3")},
         "[Docs] #none\n  a #0 = \"1\"\n  b #1 = \"2\"\n  [sub] #none\n    c #2 = \"3\"\n"},
        {"ImpliedFolderTakesTheNameOfTheGreatestFolderNeedingIt",
         {dir(L"X\\a\\"), dir(L"x\\b\\")},
         "[x] #none\n  [b] #1\n  [a] #0\n"},
        // Of two equal folders the walk keeps the later one, and the part
        // goes to that one, so nothing is lost with the duplicate.
        {"DuplicateDirectoryEntriesKeepTheLaterOneWithTheContent",
         {dir(L"a\\"), file(L"a\\x", "x"), dir(L"A\\"), dir(L"a\\sub\\")},
         "[A] #2\n  x #1 = \"x\"\n  [sub] #3\n",
         true,
         "a\\ -> A\\ (folder)\n"},
        // A folder name that is another's prefix compares by the delimiter
        // that follows it in the full names.
        {"ChildFoldersOrderedByTheirNamesWithTheDelimiter",
         {dir(L"a0\\"), dir(L"a\\"), dir(L"ab\\"), dir(L"a b\\")},
         "[ab] #2\n[a] #1\n[a0] #0\n[a b] #3\n"},
        // A folder passed through by a directory entry and then needed by a
        // part takes the part's spelling, and so does the folder above it.
        {"FolderPassedByADirectoryEntryTakesTheSpellingOfThePartNeedingIt",
         {dir(L"X\\B\\c\\"), file(L"x\\b\\f", "f")},
         "[x] #none\n  [b] #none\n    f #1 = \"f\"\n    [c] #0\n"},
        {"EmptyFolderNameInsidePath",
         {file(L"a\\\\b", "b"), dir(L"\\")},
         "[a] #none\n  [] #none\n    b #0 = \"b\"\n[] #1\n"},
        {"PrefixesLongerThanTheEntryNameLimit",
         {file(L"top\\" + longName + L"\\leaf.dat", "leaf"), dir(L"top\\" + longName + L"\\inner\\")},
         "[top] #none\n  [" + std::string(300, 'n') + "] #none\n    leaf.dat #0 = \"leaf\"\n    [inner] #1\n"},
        {"PartNameEndingWithDelimiter", {file(L"a\\", "a")}, "[a] #none\n   #0 = \"a\"\n", false},
        {"ForwardSlashesAreNotDelimiters",
         {file(L"p/q.txt", "q"), dir(L"r/s/")},
         "p/q.txt #0 = \"q\"\n[r/s] #1\n",
         false},
    };
    return shapes;
}

std::vector<TreeShape> archivableTreeShapes()
{
    std::vector<TreeShape> archivable;
    // Drops the two rows marked false, PartNameEndingWithDelimiter and
    // ForwardSlashesAreNotDelimiters.
    for (const TreeShape& shape : treeShapes()) {
        if (shape.archivable)
            archivable.push_back(shape);
    }
    return archivable;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TreeShape. Without it a failure would print the raw bytes of the row.
void PrintTo(const TreeShape& shape, std::ostream* out)
{
    *out << shape.label;
}

// Names each test after its row. GoogleTest accepts only letters, digits and underscores here and
// refuses duplicates, so a new label must be unique and free of spaces.
std::string shapeLabel(const testing::TestParamInfo<TreeShape>& info)
{
    return info.param.label;
}

} // namespace velk_test
