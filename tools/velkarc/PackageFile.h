// A package tied to its archive file: opened or created for one command,
// saved back through the library, destroyed at the end. The archive "-" is
// read from standard input and written to standard output.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <memory>
#include <string>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;

class PackageFile
{
public:
    // Failures raise OperationError naming the file and the reason; for an
    // archive that does not load, the engine's reason and the failing entry.
    static PackageFile open(const std::string& path);
    // An empty package that save() writes to `path`.
    static PackageFile create(const std::string& path);

    // True for "-", the archive on standard input or output.
    static bool isStandardStream(const std::string& path) { return path == "-"; }

    ZipFolder& root() const { return *m_package->getRoot(); }
    const std::string& path() const { return m_path; }
    // The archive as messages name it: its path, or "standard input".
    std::string name() const { return isStandardStream(m_path) ? "standard input" : m_path; }

    // Refuses to go on editing an archive the user may only read.
    void requireWritable() const;

    // The entries of the archive that the package leaves out (two names in
    // a folder that differ only in case, say), one description each:
    // "'doc/index.html' (its name equals 'doc/Index.html' ignoring case; ...)".
    std::vector<std::string> leftOut() const;
    // Before an edit: a save writes the tree, so it would lose what the
    // package left out. Unless `dropThem`, each such entry is named and an
    // OperationError refuses the edit; with it each is named as dropped.
    void requireNothingLeftOut(bool dropThem) const;

    // Writes the whole tree to `target`: the archive's own path or another.
    // The library writes a new file beside it and renames it over the old
    // one, so on failure the old archive is left as it was. For "-" the
    // archive is made in memory and written to standard output.
    void saveTo(const std::string& target);

private:
    struct Destroy
    {
        void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
    };

    PackageFile(std::string path, ZipPackage* package);

    // Every entry name must fit the library's limit, kMaxEntryNameLength.
    void checkEntryNames() const;
    [[noreturn]] void failedToWrite(const std::string& target, int error) const;
    void writeToStandardOutput();

    std::string m_path;
    std::unique_ptr<ZipPackage, Destroy> m_package;
};

} // namespace velkarc
