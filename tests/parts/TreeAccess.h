// What the part and folder tests reach behind the public interface: a root
// folder of their own, replace indexes, and a part's in-memory file.
#pragma once

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "ZipMemFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Velk::Serialization {

class ZipFolderTestAccess
{
public:
    // A folder without a parent, as a package's root is.
    static std::unique_ptr<ZipFolder> makeRoot() { return std::unique_ptr<ZipFolder>(new ZipFolder(nullptr, L"")); }
    static std::uint16_t replaceIndex(const ZipFolder& folder) { return folder.getReplaceIndex(); }
    static void setReplaceIndex(ZipFolder& folder, std::uint16_t index) { folder.setReplaceIndex(index); }
    static std::uint64_t lockWord(const ZipFolder& folder) { return folder.m_lock.word(); }
};

class ZipPartTestAccess
{
public:
    static ZipPart* create(ZipData* parent, const wchar_t* name, std::uint16_t replaceIndex)
    {
        return ZipPart::create(parent, name, replaceIndex);
    }
    static CZipMemFile& memFile(const ZipPart& part) { return *part.impl(); }
    static void install(ZipPart& part, CZipMemFile* memFile) { part.impl(memFile); }
    static std::uint16_t replaceIndex(const ZipPart& part) { return part.getReplaceIndex(); }
    static void setReplaceIndex(ZipPart& part, std::uint16_t index) { part.setReplaceIndex(index); }
};

} // namespace Velk::Serialization

namespace velk_test {

// The names every part and folder test uses.
using Sarn::IBinaryReadStream;
using Sarn::IBinaryStreamBase;
using Sarn::IReadStreamBase;
using Sarn::IStorageBase;
using Sarn::IWriteStreamBase;
using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipPart;
using Velk::Serialization::ZipPartTestAccess;

// A part's whole content, whatever its position.
inline std::string contentOf(const Velk::Serialization::ZipPart& part)
{
    const CZipMemFile& memFile = Velk::Serialization::ZipPartTestAccess::memFile(part);
    const unsigned char* data = memFile.GetBuffer();
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), memFile.GetLength()) : std::string();
}

// Writes `bytes` at the part's position; true when all of them went in.
inline bool writeBytes(Velk::Serialization::ZipPart& part, const std::string& bytes)
{
    return part.writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == bytes.size();
}

} // namespace velk_test
