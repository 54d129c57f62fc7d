/*
 * Works out an entry's time, directory status and name in the forms the package and the archive
 * use. isDirectory() decides from the name, sizes and attributes together, and packageName()
 * relies on it, so changing any of those fields can change the name given.
 */
#include "engine/core/ZipEntryRecord.h"

#include "engine/core/ZipFormat.h"
#include "platform/os/VelkOS.h"

#include <algorithm>
#include <utility>

namespace ZipEngine {

namespace {

bool isUnixDirectoryMode(std::uint32_t mode)
{
    return (mode & Format::kUnixFileTypeMask) == Format::kUnixDirectoryType;
}

} // namespace

std::int64_t KeptFields::modificationTime(Velk::OS::Env& env) const
{
    return timeStamp ? *timeStamp : Format::fromDosTime(env, dosDate, dosTime);
}

std::wstring EntryRecord::packageName() const&
{
    return EntryRecord::packageNameOf(fileName, isDirectory());
}

std::wstring EntryRecord::packageName() &&
{
    // Asked before the move, since isDirectory() reads fileName.
    const bool directory = isDirectory();
    return packageNameOf(std::move(fileName), directory);
}

std::wstring EntryRecord::packageNameOf(std::wstring name, bool directory)
{
    // An empty directory name becomes a lone `\`.
    if (directory && (name.empty() || name.back() != L'\\'))
        name += L'\\';
    return name;
}

void EntryRecord::setName(const wchar_t* name)
{
    std::wstring packageName(name);
    std::replace(packageName.begin(), packageName.end(), L'/', L'\\');
    // `\` is ASCII, and no byte of a longer UTF-8 sequence is: the archive's
    // `/` can be put in after the encoding.
    std::string encoded = Velk::OS::toUtf8(packageName);
    std::replace(encoded.begin(), encoded.end(), '\\', '/');
    rawName = std::move(encoded);
    fileName = std::move(packageName);
}

bool EntryRecord::isDirectory() const
{
    if (!fileName.empty() && (fileName.back() == L'\\' || fileName.back() == L'/'))
        return true;
    // Comes after the name check, so a trailing delimiter makes even an entry with data a
    // directory.
    if (holdsData())
        return false;
    if (externalAttributes & Format::kDosDirectoryAttribute)
        return true;
    return (versionMadeBy >> 8) == Format::kHostUnix && isUnixDirectoryMode(externalAttributes >> 16);
}

void EntryRecord::setSystemAttributes(std::uint32_t mode)
{
    systemAttributes = mode;
    // The DOS mark lets isDirectory() find a directory even when versionMadeBy names another host;
    // bits of `mode` above the low 16 are lost in the shift.
    externalAttributes = (mode << 16) | (isUnixDirectoryMode(mode) ? Format::kDosDirectoryAttribute : 0);
}

} // namespace ZipEngine
