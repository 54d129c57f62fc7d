// Sub-streams: read-only windows onto a range of a part's bytes, read where
// they lie, each with a position of its own.
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipMemFile.h"
#include "src/parts/ZipPartContent.h"

namespace Velk::Serialization {

ZipPart::ZipPart(const ZipPart* source, std::uint64_t offset, std::uint32_t length)
    : ZipData(), m_replaceIndex(0)
{
    // A memfile over foreign bytes with growth step 0 never frees or grows
    // them, so the source's bytes stay the source's.
    unsigned char* start = source->impl()->GetBuffer();
    new (m_file) CZipMemFile(source->impl()->env(), start != nullptr ? start + offset : nullptr, length, 0);
}

Sarn::IBinaryReadStream* ZipPart::makeSubStream(std::uint64_t offset, std::uint32_t length) const
{
    // The window is kept inside the content, so reading through it never
    // leaves the source's bytes: an offset at or past the end gives an empty
    // window at the end, a length running past the end is shortened.
    const std::uint64_t total = size();
    if (offset > total)
        offset = total;
    if (length > total - offset)
        length = static_cast<std::uint32_t>(total - offset);
    return new ZipPart(this, offset, length);
}

void ZipPart::deleteSubStream()
{
    delete this;
}

} // namespace Velk::Serialization
