// Text forms of package trees, so that tests compare whole trees at once and
// a failure shows where two trees part.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

// contentOf(), a part's whole content, comes with the access to the parts.
#include "tests/fixtures/access/ZipPartTestAccess.h"

#include <string>
#include <vector>

namespace velk_test {

enum TreeDetail : unsigned
{
    kNamesOnly = 0,
    kReplaceIndexes = 1,
    kContents = 2,
    kIndexesAndContents = kReplaceIndexes | kContents
};

// One line per node below `root`, depth first; each folder lists its parts,
// then its child folders, in the order of its lists. Folders are shown as
// "[name]", parts as "name"; with kReplaceIndexes each node's replace index
// follows ("#none" for no entry), with kContents each part's bytes (escaped).
std::string describeTree(const Velk::Serialization::ZipFolder& root, unsigned detail);

// Every part below `root`, in the order describeTree() shows them.
std::vector<const Velk::Serialization::ZipPart*> allParts(const Velk::Serialization::ZipFolder& root);

std::string utf8(const wchar_t* text);

// The entries left out of a tree, one line each, "name -> kept (part)" or
// "(folder)", sorted so that the order the building met them in does not
// matter.
std::string describeLeftOut(const std::vector<Velk::Serialization::ZipLeftOutEntry>& leftOut);
// What the package reports as left out.
std::vector<Velk::Serialization::ZipLeftOutEntry> leftOutOf(const Velk::Serialization::ZipPackage& package);

} // namespace velk_test
