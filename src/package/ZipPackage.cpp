// Package lifetime: the private constructor, the create factories and
// destruction. Opening, loading and saving live in their own files.
#include <Velk/Serialization/ZipPackage.h>

#include "platform/os/VelkOS.h"

#include <cwchar>
#include <memory>

namespace Velk::Serialization {

ZipPackage::ZipPackage(const wchar_t* filePath) : m_root(nullptr), m_filePath(nullptr), m_readOnly(false)
{
    // The root is held by a unique_ptr until the path is copied, so a failed
    // allocation of the copy destroys it again.
    std::unique_ptr<ZipFolder> root(new ZipFolder(nullptr, L""));
    const std::size_t count = std::wcslen(filePath) + 1;
    m_filePath = new wchar_t[count];
    Velk::OS::wcscpy_s(m_filePath, count, filePath);
    m_root = root.release();
}

ZipPackage::~ZipPackage()
{
    delete[] m_filePath;
    delete m_root;
}

ZipPackage* ZipPackage::create(EZipStatus& status)
{
    return create(L"", status);
}

ZipPackage* ZipPackage::create(const wchar_t* filePath, EZipStatus& status)
{
    status = eZipOk;
    if (filePath == nullptr) {
        status = eZipCreateFailed;
        return nullptr;
    }
    try {
        return new ZipPackage(filePath);
    } catch (const CZipException&) {
        status = eZipCreateFailed;
        return nullptr;
    }
}

void ZipPackage::destroy()
{
    delete this;
}

void ZipPackage::destroy(ZipPackage* package)
{
    if (package != nullptr)
        package->destroy();
}

} // namespace Velk::Serialization
