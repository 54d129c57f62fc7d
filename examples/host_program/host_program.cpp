// A host program: builds a package tree in memory, moves and deletes some of
// its folders, and prints the path of every folder.
//
//   host_program <scratch directory>
//
// The scratch directory names where the package would be saved; nothing is
// written to it.
#include <Velk/Serialization/ZipPackage.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;

namespace {

int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "host_program: %s failed\n", what);
        ++failures;
    }
}

// Wide strings are UTF-32 here; the terminal wants UTF-8.
std::string utf8(const wchar_t* text)
{
    std::string out;
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<char32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Prints the package path of every folder below `root`, parents before
// their children.
void printFolders(ZipFolder* root)
{
    std::vector<ZipFolder*> pending{root};
    while (!pending.empty()) {
        ZipFolder* folder = pending.back();
        pending.pop_back();
        wchar_t path[260] = L"";
        std::uint64_t length = 0;
        if (folder->getPathInPackage(path, 260, length, true) == nullptr) {
            std::printf("  (path longer than 259 characters)\n");
        } else {
            std::printf("  %s%s\n", length == 0 ? "(root) " : "", utf8(path).c_str());
        }
        for (std::uint32_t i = folder->folders(); i > 0; --i)
            pending.push_back(folder->folder(i - 1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scratch = argc > 1 ? argv[1] : ".";

    // A package without a file path, and one that remembers where it would
    // be saved.
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* scratchPackage = ZipPackage::create(status);
    check(scratchPackage != nullptr && status == ZipPackage::eZipOk, "create without a path");
    check(scratchPackage != nullptr && *scratchPackage->getFilePath() == L'\0', "empty file path");
    ZipPackage::destroy(scratchPackage);

    const std::wstring target = std::wstring(scratch.begin(), scratch.end()) + L"/example.zip";
    ZipPackage* package = ZipPackage::create(target.c_str(), status);
    if (package == nullptr || status != ZipPackage::eZipOk) {
        std::fprintf(stderr, "host_program: could not create a package\n");
        return EXIT_FAILURE;
    }
    check(std::wstring(package->getFilePath()) == target, "file path kept");
    check(!package->isReadOnly(), "new package is writable");

    // Build a tree.
    ZipFolder* root = package->getRoot();
    ZipFolder* docs = root->createFolder(L"Documents");
    ZipFolder* reports = docs->createFolder(L"Reports");
    reports->createFolder(L"2024");
    reports->createFolder(L"2025");
    docs->createFolder(L"Letters");
    ZipFolder* media = root->createFolder(L"Media");
    media->createFolder(L"\u00C4pfel und Birnen");
    ZipFolder* drafts = root->createFolder(L"Drafts");
    drafts->createFolder(L"Old");

    // Names are found without regard to case, also beyond ASCII.
    check(root->getFolder(L"documents") == docs, "case-insensitive lookup");
    check(media->getFolder(L"\u00E4PFEL UND BIRNEN") != nullptr, "non-ASCII lookup");
    check(root->createFolder(L"MEDIA") == media, "createFolder gives the existing folder");
    check(root->folders() == 3 && root->folder(1) == media && root->folder(3) == nullptr, "count and index");

    // Move Reports from Documents to Media: unlink it, then link it again.
    check(docs->removeFolder(reports, false), "unlink");
    check(media->addFolder(reports), "link elsewhere");
    check(reports->getParent() == media, "new parent");
    check(!media->addFolder(media), "a folder cannot hold itself");

    // Delete Drafts with its subtree.
    check(root->deleteFolder(L"drafts"), "delete");
    check(root->getFolder(L"Drafts") == nullptr, "deleted folder is gone");

    std::printf("folders of the package (to be saved as %s):\n", utf8(package->getFilePath()).c_str());
    printFolders(root);

    package->destroy();
    if (failures != 0)
        return EXIT_FAILURE;
    std::printf("host_program: all checks passed\n");
    return EXIT_SUCCESS;
}
