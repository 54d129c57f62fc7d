// Growth of a folder's child lists.
#pragma once

#include <cstddef>

namespace Velk::Serialization {

// Makes room for one more entry, growing geometrically, so that a following
// push_back cannot throw and appending n children stays linear.
template <typename List>
void reserveForOneMore(List& list)
{
    if (list.size() == list.capacity())
        list.reserve(list.size() < 8 ? std::size_t{8} : list.size() * 2);
}

} // namespace Velk::Serialization
