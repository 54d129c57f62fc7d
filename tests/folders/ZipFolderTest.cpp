// Folder child lists: counting, indexing, lookup without regard to case,
// creating, linking, unlinking and deleting child folders.
#include "src/foundations/ReplaceIndex.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/folders/ChildNames.h"

#include <Velk/Serialization/ZipFolder.h>

#include <gtest/gtest.h>

#include <clocale>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using folders_test::childNames;
using Velk::Serialization::kNoReplaceIndex;
using Velk::Serialization::ZipFolder;
using Access = Velk::Serialization::ZipFolderTestAccess;
using Names = std::vector<std::wstring>;

TEST(ZipFolder, NewFolderIsEmpty)
{
    auto root = Access::makeRoot();
    EXPECT_EQ(std::wstring(root->getName()), L"");
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->folders(), 0u);
    EXPECT_EQ(root->parts(), 0u);
    // An index outside the list gives null, and on an empty folder that already applies to index
    // 0.
    EXPECT_EQ(root->folder(0), nullptr);
    EXPECT_EQ(root->part(0), nullptr);
    EXPECT_EQ(Access::replaceIndex(*root), kNoReplaceIndex);
    EXPECT_EQ(Access::lock(*root).word(), 0u);

    ZipFolder* child = root->createFolder(L"child");
    EXPECT_EQ(Access::replaceIndex(*child), kNoReplaceIndex);
    EXPECT_EQ(child->folders(), 0u);
    EXPECT_EQ(child->getParent(), root.get());
}

TEST(ZipFolder, CountsAndIndexesInInsertionOrder)
{
    auto root = Access::makeRoot();
    // The names are deliberately out of alphabetical order: a sorted list would give a, b, c,
    // while insertion order gives c, a, b.
    ZipFolder* c = root->createFolder(L"c");
    ZipFolder* a = root->createFolder(L"a");
    ZipFolder* b = root->createFolder(L"b");
    EXPECT_EQ(root->folders(), 3u);
    EXPECT_EQ(root->folder(0), c);
    EXPECT_EQ(root->folder(1), a);
    EXPECT_EQ(root->folder(2), b);
    // The count itself is the first index past the end. The next check uses the largest 32-bit
    // value, which would turn into -1 if it were ever handled as a signed number.
    EXPECT_EQ(root->folder(root->folders()), nullptr);
    EXPECT_EQ(root->folder(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(root->parts(), 0u);
    EXPECT_EQ(root->part(root->parts()), nullptr);
}

TEST(ZipFolder, CreateFolderGivesTheExistingFolderInAnyCase)
{
    auto root = Access::makeRoot();
    ZipFolder* first = root->createFolder(L"Data");
    // createFolder works as find-or-create: a taken name gives back the folder that holds it. The
    // first spelling is kept, so the name remains "Data" whatever case later calls use.
    EXPECT_EQ(root->createFolder(L"DATA"), first);
    EXPECT_EQ(root->createFolder(L"data"), first);
    EXPECT_EQ(std::wstring(first->getName()), L"Data");
    EXPECT_EQ(root->folders(), 1u);
    EXPECT_EQ(root->getFolder(L"dAtA"), first);
}

// Lookups fold case by Unicode, whatever the locale the host has set.
TEST(ZipFolder, LookupIgnoresCaseOfNonAsciiNamesInEveryLocale)
{
    struct Case
    {
        const wchar_t* created;
        const wchar_t* lookedUp;
        // False means the two names must count as different, so creating the second one adds a
        // sibling.
        bool found;
    };
    const Case cases[] = {
        {L"\u00C4rger", L"\u00E4RGER", true},
        {L"\u03A3\u03BF\u03C6\u03AF\u03B1", L"\u03C3\u039F\u03A6\u038A\u0391", true},
        {L"\u03A3\u03BF\u03C6\u03AF\u03B1", L"\u03C3\u039F\u03A6\u0399\u0391", false},
        {L"\u039B\u03CC\u03B3\u03BF\u03C2", L"\u03BB\u038C\u0393\u039F\u03A3", true},
        {L"\u0416\u0443\u0440\u043D\u0430\u043B", L"\u0436\u0423\u0420\u041D\u0410\u041B", true},
        {L"\u212Aelvin", L"kelvin", true},
        {L"file", L"F\u0130LE", false},
        {L"file", L"F\u0131LE", false},
        {L"FILE", L"file", true},
    };
    // The name is copied into a string because later setlocale calls may overwrite the buffer that
    // the returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "tr_TR.UTF-8"}) {
        // A null result means this machine lacks the locale. It is then skipped, not failed, and
        // the current locale stays unchanged.
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        for (const Case& c : cases) {
            // Subtracting the array's start gives the index of the case, which works only because
            // c is a reference into cases and not a copy.
            SCOPED_TRACE(testing::Message() << locale << " case " << (&c - cases));
            auto root = Access::makeRoot();
            ZipFolder* created = root->createFolder(c.created);
            EXPECT_EQ(root->getFolder(c.lookedUp) == created, c.found);
            EXPECT_EQ(root->createFolder(c.lookedUp) == created, c.found);
            EXPECT_EQ(root->folders(), c.found ? 1u : 2u);
        }
    }
    // The locale belongs to the whole process, so leaving it changed would affect tests that run
    // later. The checks above are EXPECTs, which do not return early when they fail.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ZipFolder, NameWithDelimiterIsOneName)
{
    auto root = Access::makeRoot();
    // The name is three characters long, with a single backslash. It is not split as a path, so
    // neither a folder "a" nor a child "b" comes into being.
    ZipFolder* child = root->createFolder(L"a\\b");
    EXPECT_EQ(root->folders(), 1u);
    EXPECT_EQ(std::wstring(child->getName()), L"a\\b");
    EXPECT_EQ(root->getFolder(L"a"), nullptr);
    EXPECT_EQ(root->getFolder(L"A\\B"), child);
    EXPECT_EQ(child->folders(), 0u);
}

TEST(ZipFolder, EmptyNameIsAName)
{
    auto root = Access::makeRoot();
    ZipFolder* empty = root->createFolder(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(root->createFolder(L""), empty);
    EXPECT_EQ(root->getFolder(L""), empty);
    EXPECT_EQ(root->folders(), 1u);
}

TEST(ZipFolder, NullNamesGiveFailureResults)
{
    auto root = Access::makeRoot();
    // The folder with the empty name is there as bait: if null were treated as an empty name, the
    // calls below would find or delete it. The final count of 1 shows that it survived.
    root->createFolder(L"");
    EXPECT_EQ(root->createFolder(nullptr), nullptr);
    EXPECT_EQ(root->getFolder(nullptr), nullptr);
    EXPECT_FALSE(root->deleteFolder(nullptr));
    EXPECT_EQ(Access::findFolder(*root, nullptr), nullptr);
    EXPECT_EQ(root->folders(), 1u);
}

TEST(ZipFolder, UnlockedAndLockedLookupsAgree)
{
    auto root = Access::makeRoot();
    ZipFolder* first = root->createFolder(L"one");
    ZipFolder* second = root->createFolder(L"Two");
    // Each lookup gets a hit in another case and a miss. No other thread uses root, so the
    // unlocked variant can be called here without holding the lock.
    EXPECT_EQ(Access::findFolderUnlocked(*root, L"ONE"), first);
    EXPECT_EQ(Access::findFolder(*root, L"two"), second);
    EXPECT_EQ(Access::findFolderUnlocked(*root, L"three"), nullptr);
    EXPECT_EQ(Access::findFolder(*root, L"three"), nullptr);
}

// Renaming is not checked against siblings: the first of two equal names is
// found.
TEST(ZipFolder, LookupFindsTheFirstOfEqualNames)
{
    auto root = Access::makeRoot();
    ZipFolder* first = root->createFolder(L"x");
    ZipFolder* second = root->createFolder(L"y");
    // Only a rename can bring about this state, because createFolder(L"X") would have returned the
    // folder named "x".
    second->setName(L"X", false);
    EXPECT_EQ(root->getFolder(L"x"), first);
    EXPECT_EQ(root->getFolder(L"X"), first);
}

TEST(ZipFolder, DeleteFolderDestroysTheSubtreeAndKeepsTheOrder)
{
    auto root = Access::makeRoot();
    for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"})
        root->createFolder(name);
    ZipFolder* c = root->getFolder(L"c");
    // The deleted folder has both a nested chain and a second child, so its destruction has to go
    // down as well as across. The pointer c is dead once deleteFolder has succeeded.
    c->createFolder(L"c1")->createFolder(L"c11")->createFolder(L"c111");
    c->createFolder(L"c2");

    EXPECT_FALSE(root->deleteFolder(L"zz"));
    EXPECT_EQ(childNames(*root), (Names{L"a", L"b", L"c", L"d", L"e"}));

    // The deletions take a middle entry, then the first, then the last, and the others keep their
    // relative order each time. The folder created at the end must go after the survivors, not
    // into a gap.
    EXPECT_TRUE(root->deleteFolder(L"C"));
    EXPECT_EQ(childNames(*root), (Names{L"a", L"b", L"d", L"e"}));
    EXPECT_TRUE(root->deleteFolder(L"a"));
    EXPECT_EQ(childNames(*root), (Names{L"b", L"d", L"e"}));
    EXPECT_TRUE(root->deleteFolder(L"e"));
    EXPECT_EQ(childNames(*root), (Names{L"b", L"d"}));
    EXPECT_FALSE(root->deleteFolder(L"e"));
    root->createFolder(L"f");
    EXPECT_EQ(childNames(*root), (Names{L"b", L"d", L"f"}));
    EXPECT_EQ(Access::lock(*root).word(), 0u);
}

TEST(ZipFolder, AddFolderLinksAnUnlinkedFolder)
{
    auto root = Access::makeRoot();
    root->createFolder(L"first");
    auto loose = Access::makeUnlinked(nullptr, L"loose");
    // The inner folder is created before linking, so finding the same pointer afterwards shows
    // that addFolder takes over the existing subtree and does not rebuild it.
    ZipFolder* looseChild = loose->createFolder(L"inner");
    ASSERT_TRUE(root->addFolder(loose.get()));
    // Ownership passes to root only when addFolder succeeds, so the release comes after the
    // assertion. Without it, loose would destroy the folder at the end of the test while root
    // still listed it.
    ZipFolder* linked = loose.release();
    EXPECT_EQ(linked->getParent(), root.get());
    EXPECT_EQ(childNames(*root), (Names{L"first", L"loose"}));
    EXPECT_EQ(root->getFolder(L"LOOSE"), linked);
    EXPECT_EQ(linked->getFolder(L"inner"), looseChild);
}

TEST(ZipFolder, AddFolderRefusesATakenName)
{
    auto root = Access::makeRoot();
    ZipFolder* other = root->createFolder(L"other");
    root->createFolder(L"Name");
    // This folder names other as its parent without being in other's list. A refused addFolder
    // must leave that pointer alone, and loose still owns the folder. Being declared after root,
    // it is destroyed first, while other is still alive.
    auto loose = Access::makeUnlinked(other, L"NAME");
    EXPECT_FALSE(root->addFolder(loose.get()));
    EXPECT_EQ(loose->getParent(), other);
    EXPECT_EQ(root->folders(), 2u);
}

// Linking a folder below itself or below one of its descendants would make
// a cycle.
TEST(ZipFolder, AddFolderRefusesNullItselfAndItsAncestors)
{
    auto root = Access::makeRoot();
    ZipFolder* a = root->createFolder(L"a");
    ZipFolder* b = a->createFolder(L"b");
    ZipFolder* c = b->createFolder(L"c");
    // From c the parents run b, a, root, and each of them is refused along with c itself. The
    // checks that follow make sure that no refusal has changed a parent pointer or a list.
    EXPECT_FALSE(c->addFolder(nullptr));
    EXPECT_FALSE(c->addFolder(c));
    EXPECT_FALSE(c->addFolder(b));
    EXPECT_FALSE(c->addFolder(a));
    EXPECT_FALSE(c->addFolder(root.get()));
    EXPECT_EQ(c->folders(), 0u);
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(a->getParent(), root.get());
    EXPECT_EQ(root->getParent(), nullptr);
}

TEST(ZipFolder, DetachedFolderIsReLinkedElsewhere)
{
    auto root = Access::makeRoot();
    ZipFolder* from = root->createFolder(L"from");
    ZipFolder* to = root->createFolder(L"to");
    ZipFolder* moving = from->createFolder(L"moving");
    ZipFolder* inner = moving->createFolder(L"inner");
    from->createFolder(L"stays");

    ASSERT_TRUE(from->removeFolder(moving, false));
    EXPECT_EQ(childNames(*from), (Names{L"stays"}));
    // Detaching does not clear the parent pointer, so getParent alone does not tell whether a
    // folder is listed. That is why the second removal fails although the parent still matches.
    EXPECT_EQ(moving->getParent(), from);
    EXPECT_EQ(moving->getFolder(L"inner"), inner);
    EXPECT_FALSE(from->removeFolder(moving, false));

    ASSERT_TRUE(to->addFolder(moving));
    // Linking is what replaces the stale parent. The delete below relies on it to unlink from to
    // and not from from.
    EXPECT_EQ(moving->getParent(), to);
    EXPECT_EQ(childNames(*to), (Names{L"moving"}));
    EXPECT_EQ(inner->getParent(), moving);

    // Destroying it now unlinks it from its new parent only.
    delete moving;
    EXPECT_EQ(to->folders(), 0u);
    EXPECT_EQ(childNames(*from), (Names{L"stays"}));
}

TEST(ZipFolder, DestroyingADetachedFolderLeavesTheOldListAlone)
{
    auto root = Access::makeRoot();
    ZipFolder* old = root->createFolder(L"old");
    ZipFolder* detached = old->createFolder(L"twin");
    detached->createFolder(L"inner");
    ASSERT_TRUE(old->removeFolder(detached, false));
    // The detached folder still names old as its parent, and now a listed sibling has an equal
    // name. Its destructor must therefore unlink by identity; going by name would remove newTwin.
    ZipFolder* newTwin = old->createFolder(L"TWIN");
    ASSERT_NE(newTwin, detached);

    delete detached;
    EXPECT_EQ(old->folders(), 1u);
    EXPECT_EQ(old->getFolder(L"twin"), newTwin);
}

TEST(ZipFolder, RemoveFolderNeedsTheFolderItself)
{
    auto root = Access::makeRoot();
    ZipFolder* a = root->createFolder(L"a");
    // It shares both name and parent with a but is not in root's list, so only a comparison of the
    // folder itself can tell them apart.
    auto lookalike = Access::makeUnlinked(root.get(), L"a");
    EXPECT_FALSE(root->removeFolder(lookalike.get(), false));
    // A refused removal must not destroy its argument even when asked to, because lookalike still
    // owns the folder and frees it further down.
    EXPECT_FALSE(root->removeFolder(lookalike.get(), true));
    EXPECT_FALSE(root->removeFolder(nullptr, true));
    EXPECT_EQ(root->folder(0), a);

    // An unlinked folder that still names its parent unlinks nothing when it
    // is destroyed.
    lookalike.reset();
    EXPECT_EQ(childNames(*root), (Names{L"a"}));
}

TEST(ZipFolder, RemoveFolderWithDestroyDestroysTheSubtree)
{
    auto root = Access::makeRoot();
    root->createFolder(L"a");
    // The folder sits between two siblings, so the check also shows that the list closes up around
    // it.
    ZipFolder* b = root->createFolder(L"b");
    root->createFolder(L"c");
    b->createFolder(L"b1")->createFolder(L"b11");
    EXPECT_TRUE(root->removeFolder(b, true));
    EXPECT_EQ(childNames(*root), (Names{L"a", L"c"}));
}

TEST(ZipFolder, ReplaceIndexIsStoredAndLoaded)
{
    auto root = Access::makeRoot();
    // Spelling out the list type gives the plain int literals the element type std::uint16_t. The
    // value 0 must come back as an ordinary index, and kNoReplaceIndex must be storable too, so
    // that an index can be taken back.
    for (const std::uint16_t index : std::initializer_list<std::uint16_t>{0, 1, 7, 0xFFFE, kNoReplaceIndex}) {
        Access::setReplaceIndex(*root, index);
        EXPECT_EQ(Access::replaceIndex(*root), index);
    }
    EXPECT_EQ(Access::lock(*root).word(), 0u);
}

} // namespace
