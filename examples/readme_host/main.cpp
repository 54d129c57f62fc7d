// Writes a small package, saves it, opens it again, walks it, reads the
// typed values back, adds a part and saves once more.
#include <Velk/Serialization/ZipPackage.h>

#include <cstdint>
#include <cstdio>

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

// Prints the folders and parts below `folder`, indented by depth.
static void walk(const ZipFolder& folder, int depth)
{
    for (std::uint32_t i = 0; i < folder.folders(); ++i) {
        const ZipFolder* child = folder.folder(i);
        std::printf("%*s%ls/\n", depth * 2, "", child->getName());
        walk(*child, depth + 1);
    }
    for (std::uint32_t i = 0; i < folder.parts(); ++i) {
        const ZipPart* part = folder.part(i);
        std::printf("%*s%ls (%llu bytes)\n", depth * 2, "", part->getName(),
                    static_cast<unsigned long long>(part->size()));
    }
}

int main()
{
    const wchar_t* path = L"example.zip";
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;

    // Write: a folder holding a part with a version number, three weights
    // and a flag, stored as little-endian values with nothing added.
    ZipPackage* package = ZipPackage::create(path, status);
    ZipPart* settings = package->getRoot()->createFolder(L"config")->createPart(L"settings.bin");
    const double weights[3] = {0.5, 1.5, 2.5};
    settings->write(2u);
    settings->write(weights, 3);
    settings->write(true);
    const bool saved = package->save(status);
    package->destroy();
    if (!saved) {
        std::fprintf(stderr, "could not save example.zip (status %d)\n", status);
        return 1;
    }

    // Read: open the archive again (every entry is read into memory now),
    // walk the tree and read the values back in the order they were written.
    package = ZipPackage::open(path, status);
    if (!package) {
        std::fprintf(stderr, "could not open example.zip (status %d)\n", status);
        return 1;
    }
    walk(*package->getRoot(), 0);
    ZipFolder* config = package->getRoot()->getFolder(L"CONFIG"); // names ignore case
    ZipPart* part = config ? config->getPart(L"settings.bin") : nullptr;
    unsigned int version = 0;
    double read[3] = {};
    bool flag = false;
    if (!part || !part->read(version) || !part->read(read, 3) || !part->read(flag)) {
        std::fprintf(stderr, "config/settings.bin is missing or short\n");
        package->destroy();
        return 1;
    }
    std::printf("version %u, weights %g %g %g, flag %s\n", version, read[0], read[1], read[2],
                flag ? "true" : "false");

    // Edit and save in place: the library writes a new file and renames it
    // over the old one, so a failed save leaves the old archive intact.
    ZipPart* notes = package->getRoot()->createPart(L"notes.txt");
    const char text[] = "saved twice\n";
    notes->writeByteArray(text, sizeof text - 1);
    const bool savedAgain = package->save(status);
    package->destroy();
    if (!savedAgain) {
        std::fprintf(stderr, "could not save example.zip again (status %d)\n", status);
        return 1;
    }
    std::printf("saved example.zip with notes.txt\n");
    return 0;
}
