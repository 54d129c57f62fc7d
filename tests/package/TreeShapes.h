// The shapes of archive listings and the trees they give, one row each, run
// through the tree building on the loaded nodes and, where an archive can
// hold the listing, through opening that archive.
#pragma once

#include "tests/package/Listing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velk_test {

struct TreeShape
{
    const char* label;
    Listing listing;
    // As describeTree() gives it with replace indexes and contents.
    std::string tree;
    // False where the listing holds names that no archive gives back as
    // they are: a part ending in the delimiter, a forward slash in a name.
    bool archivable = true;
    // The entries left out of the tree, as describeLeftOut() gives them.
    std::string leftOut = {};
};

// Every row.
const std::vector<TreeShape>& treeShapes();
// The rows an archive can hold.
std::vector<TreeShape> archivableTreeShapes();

void PrintTo(const TreeShape& shape, std::ostream* out);
std::string shapeLabel(const testing::TestParamInfo<TreeShape>& info);

} // namespace velk_test
