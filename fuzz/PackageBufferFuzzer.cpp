// Opens arbitrary bytes as a package from a memory buffer and reads every
// part through its stream. A refusal (eZipOpenFailed) is expected; anything
// a sanitizer or libFuzzer notices is a finding.
#include <Velk/Serialization/ZipPackage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 0xFFFFFFFFu)
        return 0;
    std::vector<unsigned char> bytes(data, data + size);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::open(bytes.data(), static_cast<unsigned int>(bytes.size()), status);
    if (package == nullptr)
        return 0;
    std::vector<ZipFolder*> pending{package->getRoot()};
    std::vector<char> buffer;
    while (!pending.empty()) {
        ZipFolder* folder = pending.back();
        pending.pop_back();
        for (std::uint32_t i = 0; i < folder->parts(); ++i) {
            ZipPart* part = folder->part(i);
            buffer.resize(static_cast<std::size_t>(part->size()) + 1);
            unsigned int length = static_cast<unsigned int>(buffer.size());
            part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
            part->readByteArray(buffer.data(), length);
            if (length != part->size())
                __builtin_trap();
        }
        for (std::uint32_t i = 0; i < folder->folders(); ++i)
            pending.push_back(folder->folder(i));
    }
    package->destroy();
    return 0;
}
