/*
 * Opens and saves packages in memory through ZipPackageTestAccess, and flattens a folder tree into
 * a map that tests compare with ==. One walk hands out each folder with its path; the part
 * contents are gathered on it, and the tree description adds the folders to them. Paths with UTF-8
 * names are the keys, so the order of children in their lists does not affect a comparison.
 */
#include "tests/reliability/ReliabilitySupport.h"

#include "tests/fixtures/access/ZipPackageTestAccess.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

namespace velk_test {

using Velk::Serialization::ZipPackageTestAccess;

PackageHandle openBytes(std::string_view bytes, ZipPackage::EZipStatus& status, Velk::OS::Env& env)
{
    // The open call takes a pointer to non-const bytes, which a string_view cannot give; this copy
    // lives only until the function returns.
    std::string copy(bytes);
    return PackageHandle(ZipPackageTestAccess::open(env, reinterpret_cast<unsigned char*>(copy.data()),
                                                    static_cast<unsigned int>(copy.size()), status));
}

std::string saveBytes(ZipPackage& package, ZipPackage::EZipStatus& status, Velk::OS::Env& env)
{
    unsigned char* buffer = nullptr;
    const std::uint32_t size = ZipPackageTestAccess::saveToMemory(env, package, &buffer, status);
    // Released even when copying it runs out of memory.
    const std::unique_ptr<unsigned char, decltype(&std::free)> held(buffer, &std::free);
    return std::string(reinterpret_cast<const char*>(buffer), size);
}

// Encodes each wchar_t as one UTF-8 code point; a null name gives an empty string.
std::string narrow(const wchar_t* name)
{
    std::string out;
    for (const wchar_t* c = name; c != nullptr && *c != L'\0'; ++c) {
        const auto code = static_cast<std::uint32_t>(*c);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // U+00E4 becomes C3 A4: 0xC0 | 3, then 0x80 | 0x24.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

void forEachFolder(ZipFolder& root, const std::function<void(ZipFolder&, const std::string&)>& visit)
{
    std::vector<std::pair<ZipFolder*, std::string>> pending{{&root, std::string()}};
    while (!pending.empty()) {
        auto [folder, path] = std::move(pending.back());
        pending.pop_back();
        visit(*folder, path);
        // Read after the visit, so children the visitor adds or removes here are accounted for.
        // Pushing from last to first makes the stack yield child 0 next, parents before their
        // children.
        for (std::uint32_t i = folder->folders(); i > 0; --i) {
            ZipFolder* child = folder->folder(i - 1);
            pending.emplace_back(child, path + narrow(child->getName()) + "/");
        }
    }
}

std::map<std::string, std::string> partContents(ZipFolder& root)
{
    std::map<std::string, std::string> contents;
    forEachFolder(root, [&contents](ZipFolder& folder, const std::string& path) {
        for (std::uint32_t i = 0; i < folder.parts(); ++i) {
            ZipPart* part = folder.part(i);
            std::string bytes(static_cast<std::size_t>(part->size()), '\0');
            part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
            unsigned int count = static_cast<unsigned int>(bytes.size());
            // An empty part is not read at all; otherwise the string is cut to the count left
            // after the read.
            if (count != 0)
                part->readByteArray(bytes.data(), count);
            bytes.resize(count);
            contents.emplace(path + narrow(part->getName()), std::move(bytes));
        }
    });
    return contents;
}

std::map<std::string, std::string> treeDescription(ZipFolder& root)
{
    std::map<std::string, std::string> description = partContents(root);
    forEachFolder(root, [&description](ZipFolder&, const std::string& path) {
        // The root's path is empty and gets no entry. Folder paths end in a slash, so folder "a/"
        // and part "a" stay apart, and an empty folder still shows.
        if (!path.empty())
            description.emplace(path, "<folder>");
    });
    return description;
}

} // namespace velk_test
