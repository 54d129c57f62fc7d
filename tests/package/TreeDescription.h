// Text forms of package trees, so that tests compare whole trees at once and
// a failure shows where two trees part.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <string>
#include <vector>

namespace velk_test {

enum TreeDetail : unsigned
{
    kNamesOnly = 0,
    kReplaceIndexes = 1,
    kContents = 2
};

// One line per node below `root`, depth first; each folder lists its parts,
// then its child folders, in the order of its lists. Folders are shown as
// "[name]", parts as "name"; with kReplaceIndexes each node's replace index
// follows, with kContents each part's bytes (escaped).
std::string describeTree(const Velk::Serialization::ZipFolder& root, unsigned detail);

// Every part below `root`, in the order describeTree() shows them.
std::vector<const Velk::Serialization::ZipPart*> allParts(const Velk::Serialization::ZipFolder& root);

// A part's whole content, whatever its position.
std::string contentOf(const Velk::Serialization::ZipPart& part);

std::string utf8(const wchar_t* text);

} // namespace velk_test
