// What every part and folder test uses: the names it works with, the access
// to the folders' and parts' private side with the value of no replace
// index, and writing a part in one call.
#pragma once

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "src/foundations/ReplaceIndex.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"

#include <cstdint>
#include <string>

namespace velk_test {

using Sarn::IBinaryReadStream;
using Sarn::IBinaryStreamBase;
using Sarn::IReadStreamBase;
using Sarn::IStorageBase;
using Sarn::IWriteStreamBase;
using Velk::Serialization::kNoReplaceIndex;
using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipPart;
using Velk::Serialization::ZipPartTestAccess;

// Writes `bytes` at the part's position; true when all of them went in.
inline bool writeBytes(ZipPart& part, const std::string& bytes)
{
    return part.writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == bytes.size();
}

} // namespace velk_test
