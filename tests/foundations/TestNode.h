// A bare node for testing the node base: ZipData's constructors and its
// protected operations made reachable.
#pragma once

#include <Velk/Serialization/ZipData.h>

namespace foundations_test {

class TestNode : public Velk::Serialization::ZipData
{
public:
    TestNode() = default;
    TestNode(TestNode* parent, const wchar_t* name) : ZipData(parent, name) {}

    using ZipData::setParent;
    using ZipData::terminateNameAt;
};

} // namespace foundations_test
