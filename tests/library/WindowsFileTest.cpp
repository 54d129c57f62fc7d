// Files the Windows way, through the library as a host uses it: a target
// that someone holds open without sharing, paths past MAX_PATH.
#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipPackage;

struct PackageDestroyer
{
    void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
};
using PackagePtr = std::unique_ptr<ZipPackage, PackageDestroyer>;

// A fresh scratch folder, removed with what it holds. (The test links only
// the DLL, as a host does, so it has its own rather than the fixtures'.)
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const std::wstring name = L"velk-windows-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64());
        m_path = (std::filesystem::temp_directory_path() / name).wstring();
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(L"\\\\?\\" + m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& path() const { return m_path; }
    std::wstring file(const wchar_t* name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

std::string fileBytes(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::wstring> namesIn(const std::wstring& directory)
{
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().wstring());
    return names;
}

PackagePtr packageWithPart(const std::wstring& path, const wchar_t* name, const std::string& bytes)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipCreateFailed;
    PackagePtr package(ZipPackage::create(path.c_str(), status));
    if (package == nullptr)
        return package;
    Velk::Serialization::ZipPart* part = package->getRoot()->createPart(name);
    part->writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return package;
}

std::string partBytes(ZipPackage& package, const wchar_t* name)
{
    Velk::Serialization::ZipPart* part = package.getRoot()->getPart(name);
    if (part == nullptr)
        return "<missing>";
    std::string bytes(static_cast<std::size_t>(part->size()), '\0');
    part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
    unsigned int length = static_cast<unsigned int>(bytes.size());
    part->readByteArray(bytes.data(), length);
    return bytes;
}

// Another process (here another handle) that opened the archive without
// sharing it keeps the save from replacing the file: the save fails with its
// status, the file stays as it was, and the new file written beside it is
// removed.
TEST(WindowsFiles, ASaveOverAFileHeldOpenWithoutSharingFailsAndKeepsIt)
{
    ScratchFolder dir;
    const std::wstring target = dir.file(L"held.zip");
    PackagePtr package = packageWithPart(target, L"first", "old content");
    ASSERT_NE(package, nullptr);
    ZipPackage::EZipStatus status = ZipPackage::eZipSaveFailed;
    ASSERT_TRUE(package->save(status));
    const std::string before = fileBytes(target);
    package->getRoot()->createPart(L"second")->writeByteArray("new", 3);

    const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    status = ZipPackage::eZipOk;
    const bool saved = package->save(status);
    const bool savedAs = package->saveAs(target.c_str(), status);
    CloseHandle(held);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(savedAs);
    EXPECT_EQ(status, ZipPackage::eZipSaveAsFailed);
    EXPECT_EQ(fileBytes(target), before);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"held.zip"});

    // Released, the same save goes through.
    ASSERT_TRUE(package->save(status));
    EXPECT_EQ(status, ZipPackage::eZipOk);
}

TEST(WindowsFiles, ASaveOverAFileHeldOpenWithoutSharingGivesTheSaveStatus)
{
    ScratchFolder dir;
    const std::wstring target = dir.file(L"held.zip");
    PackagePtr package = packageWithPart(target, L"p", "x");
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ASSERT_TRUE(package->save(status));
    const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(package->save(status));
    CloseHandle(held);
    EXPECT_EQ(status, ZipPackage::eZipSaveFailed);
}

// A folder nested past MAX_PATH (260 characters): the library reaches it
// through the long-path prefix.
TEST(WindowsFiles, PathsLongerThanMaxPathSaveAndOpen)
{
    ScratchFolder dir;
    std::wstring full = L"\\\\?\\" + dir.path();
    std::wstring plain = dir.path();
    while (plain.size() < 300) {
        const std::wstring step = L"\\a-folder-name-of-forty-characters-length";
        full += step;
        plain += step;
        ASSERT_TRUE(CreateDirectoryW(full.c_str(), nullptr)) << GetLastError();
    }
    const std::wstring target = plain + L"\\deep.zip";
    ASSERT_GT(target.size(), std::size_t{MAX_PATH});
    {
        PackagePtr package = packageWithPart(target, L"part", "deep bytes");
        ASSERT_NE(package, nullptr);
        ZipPackage::EZipStatus status = ZipPackage::eZipSaveFailed;
        ASSERT_TRUE(package->save(status));
        // Saved again, the replace works there as well.
        ASSERT_TRUE(package->save(status));
    }
    EXPECT_TRUE(ZipPackage::IsZipPackage(target.c_str()));
    ZipPackage::EZipStatus status = ZipPackage::eZipOpenFailed;
    PackagePtr reopened(ZipPackage::open(target.c_str(), status));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(partBytes(*reopened, L"part"), "deep bytes");
    // Parts go to and come from files there too.
    const std::wstring extracted = plain + L"\\part.bin";
    ASSERT_TRUE(reopened->getRoot()->extractPartToFile(extracted.c_str(), L"part"));
    EXPECT_NE(reopened->getRoot()->createPartFromFile(extracted.c_str(), L"again"), nullptr);
    EXPECT_EQ(partBytes(*reopened, L"again"), "deep bytes");
}

} // namespace
