// Opens arbitrary bytes as an archive held in memory and extracts every
// entry. Refusals (CZipException) are expected; anything else a sanitizer
// or libFuzzer notices (crash, leak, overflow, runaway allocation) is a
// finding.
#include "ZipArchiveReader.h"
#include "ZipMemFile.h"

#include <ZipEngine/ZipException.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader only reads: the foreign bytes are never written.
    CZipMemFile file(const_cast<unsigned char*>(data), size);
    try {
        ZipArchiveReader reader(file);
        CZipMemFile target;
        for (std::uint64_t i = 0; i < reader.GetCount(); ++i) {
            try {
                reader.ExtractFile(i, target, true);
            } catch (const CZipException&) {
            }
        }
    } catch (const CZipException&) {
    }
    return 0;
}
