/*
 * Builds, fills, saves and reopens packages for the tests, and checks each step with GoogleTest
 * expectations that record a failure without ending the test. Bytes enter through `addPart` or
 * `openFromBytes` and leave through `savedBytes`. `readArchive` then takes such bytes and reads
 * them with the archive classes of the engine instead of the package, so a save can be judged
 * without relying on the package's own loading.
 */
#include "tests/package/PackageHelpers.h"

#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/package/TreeDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace velk_test {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

PackagePtr createPackage(const std::wstring& filePath)
{
    // Starts as a failure, so eZipOk below proves that `create` set it.
    ZipPackage::EZipStatus status = ZipPackage::eZipCreateFailed;
    PackagePtr package(ZipPackage::create(filePath.c_str(), status));
    EXPECT_EQ(status, ZipPackage::eZipOk);
    return package;
}

ZipPart& addPart(ZipFolder& folder, const wchar_t* name, std::string_view bytes)
{
    ZipPart* part = folder.createPart(name);
    EXPECT_NE(part, nullptr);
    // Empty `bytes` skip the write and leave the part as created. The size is cast to 32 bits, so
    // contents must stay below 4 GiB.
    if (!bytes.empty()) {
        EXPECT_EQ(part->writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
    }
    return *part;
}

namespace {

// Opens a copy of `bytes` with `open(buffer, size)`, then spoils the copy.
template <class Open>
PackagePtr openFromCopy(std::string_view bytes, Open&& open)
{
    // `open` takes a pointer to writable bytes, which a string_view cannot give.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    PackagePtr package(open(copy.data(), static_cast<unsigned int>(copy.size())));
    // Whatever the package kept of the host's buffer would now read garbage.
    std::fill(copy.begin(), copy.end(), 0xA5);
    return package;
}

} // namespace

PackagePtr openFromBytes(std::string_view bytes, ZipPackage::EZipStatus& status)
{
    return openFromCopy(bytes, [&](unsigned char* buffer, unsigned int size) {
        return ZipPackage::open(buffer, size, status);
    });
}

PackagePtr openFromBytes(Velk::OS::Env& env, std::string_view bytes, ZipPackage::EZipStatus& status)
{
    return openFromCopy(bytes, [&](unsigned char* buffer, unsigned int size) {
        return Velk::Serialization::ZipPackageTestAccess::open(env, buffer, size, status);
    });
}

std::string savedBytes(ZipPackage& package)
{
    unsigned char* buffer = nullptr;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const std::uint32_t size = package.saveToMemory(&buffer, status);
    EXPECT_EQ(status, ZipPackage::eZipOk);
    EXPECT_NE(buffer, nullptr);
    // The length is passed because archive bytes contain zeros, and the copy must be made before
    // `releaseBuffer` takes the buffer back.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    package.releaseBuffer(buffer);
    return bytes;
}

std::vector<ArchiveEntry> readArchive(std::string_view archiveBytes)
{
    // Declared before `memFile` and `archive`, so it is destroyed after both of them.
    std::vector<unsigned char> copy(archiveBytes.begin(), archiveBytes.end());
    CZipMemFile memFile(Velk::OS::defaultEnv());
    memFile.Attach(copy.data(), copy.size(), 0);
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(memFile, CZipArchive::zipOpenReadOnly, false);
    std::vector<ArchiveEntry> entries;
    for (std::uint64_t i = 0; i < archive.GetCount(); ++i) {
        const CZipFileHeader& header = *archive.GetFileInfo(i);
        ArchiveEntry entry;
        entry.name = Velk::OS::toUtf8(header.GetFileName(true).str());
        entry.directory = header.IsDirectory();
        // A new memory file for each entry keeps the bytes of one from running into the next.
        CZipMemFile data(Velk::OS::defaultEnv());
        archive.ExtractFile(i, data, true, 0x10000);
        // With a length of 0, as for an empty file, the buffer pointer is not touched and `data`
        // stays empty.
        if (data.GetLength() != 0)
            entry.data.assign(reinterpret_cast<const char*>(data.GetBuffer()), data.GetLength());
        entries.push_back(std::move(entry));
    }
    archive.Close(0, false);
    return entries;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails; it prints the size
// because the data may be large or binary.
void PrintTo(const ArchiveEntry& entry, std::ostream* out)
{
    *out << (entry.directory ? "dir " : "file ") << entry.name << " (" << entry.data.size() << " bytes)";
}

std::vector<std::string> directoryListing(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory))
        names.push_back(item.path().filename().string());
    // A directory iterator gives its items in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace velk_test
