// Filling a child part from a disk file and writing one out to a disk file.
// Both take the disk file's path first and the part's name second.
#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include "platform/os/Env.h"

#include <ZipEngine/ZipException.h>

namespace Velk::Serialization {

ZipPart* ZipFolder::createPartFromFile(const wchar_t* filePath, const wchar_t* partName)
{
    return createPartFromFile(Velk::OS::defaultEnv(), filePath, partName);
}

bool ZipFolder::extractPartToFile(const wchar_t* filePath, const wchar_t* partName)
{
    return extractPartToFile(Velk::OS::defaultEnv(), filePath, partName);
}

ZipPart* ZipFolder::createPartFromFile(Velk::OS::Env& env, const wchar_t* filePath, const wchar_t* partName)
{
    ZipPart* part = createPart(partName);
    if (part == nullptr)
        return nullptr;

    SharedSpinLockGuard guard(m_lock, true);
    try {
        part->readFromFile(env, filePath);
    } catch (const CZipException&) {
        // The part stays in the folder with what the read left: empty when
        // the file could not be opened.
        return nullptr;
    }
    return part;
}

bool ZipFolder::extractPartToFile(Velk::OS::Env& env, const wchar_t* filePath, const wchar_t* partName)
{
    SharedSpinLockGuard guard(m_lock, true);
    try {
        const ZipPart* part = _findPart(partName);
        if (part == nullptr)
            return false;
        part->writeToFile(env, filePath);
    } catch (const CZipException&) {
        return false;
    }
    return true;
}

} // namespace Velk::Serialization
