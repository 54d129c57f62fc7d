// Naming why an archive does not open: the archive is read with the engine
// on its own, entry by entry, so that the failing entry and the cause can be
// told apart from a fault of the archive as a whole.
#include <Velk/Serialization/ZipPackage.h>

#include "engine/facade/ZipArchive.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "src/package/DeclaredSizeLimit.h"

#include <optional>
#include <utility>

namespace Velk::Serialization {

bool ZipPackage::findFault(const wchar_t* filePath, std::string& fault)
{
    fault.clear();
    if (filePath == nullptr) {
        fault = "no file path given";
        return true;
    }
    CZipArchive archive(Velk::OS::defaultEnv());
    try {
        archive.Open(filePath, CZipArchive::zipOpenReadOnly);
    } catch (const CZipException& error) {
        fault = error.what();
        return true;
    }
    if (std::optional<std::string> tooLarge = declaredSizeFault(archive)) {
        fault = std::move(*tooLarge);
        return true;
    }
    const std::uint64_t count = archive.GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const CZipFileHeader* header = archive.GetFileInfo(i);
        if (header == nullptr || header->IsDirectory())
            continue;
        // One entry at a time: its bytes are dropped before the next is read.
        CZipMemFile content(archive.env());
        try {
            archive.ExtractFile(i, content);
        } catch (const CZipException& error) {
            fault = entryFaultName(*header) + ": " + error.what();
            return true;
        }
    }
    return false;
}

} // namespace Velk::Serialization
