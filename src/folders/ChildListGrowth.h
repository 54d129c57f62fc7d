// Growth of a folder's child lists.
#pragma once

#include <cstddef>

namespace Velk::Serialization {

// Makes room for one more entry, growing geometrically from one, so that a
// following push_back cannot throw, appending n children stays linear and a
// folder of one child (most folders of a deep path) holds room for one.
template <typename List>
void reserveForOneMore(List& list)
{
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? std::size_t{1} : list.size() * 2);
}

} // namespace Velk::Serialization
