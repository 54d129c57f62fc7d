// A part's content: the memory file the part's node holds in place. Its
// accessor is defined here, where the memory file's type is complete, so
// that the public header names the type without its definition.
#pragma once

#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"

#include <new>

namespace Velk::Serialization {

inline CZipMemFile* ZipPart::impl() const
{
    return std::launder(reinterpret_cast<CZipMemFile*>(m_file));
}

} // namespace Velk::Serialization
