// The common base of every node of a package tree: its own name, the folder
// that contains it, and its path inside the package.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Velk::Serialization {

class VELK_ARCHIVE_API ZipData
{
public:
    virtual ~ZipData();

    // Copies this node into the folder `target`. The base copies nothing.
    virtual bool copyTo(ZipData* target) const;

    // The node's own name; null only for a node that never got one.
    const wchar_t* getName() const { return m_name; }

    // Stores a copy of `name`; with `strip` its last character is left out.
    // A null name is ignored.
    void setName(const wchar_t* name, bool strip);

    ZipData* getParent() const { return m_parent; }

    // Appends this node's path (from below the root, components joined by
    // the delimiter) to the `length` characters already in `buffer`, which
    // has room for `capacity` characters including the terminating zero.
    // Gives null when the path does not fit.
    wchar_t* getPathInPackage(wchar_t* buffer, std::uint64_t capacity, std::uint64_t& length,
                              bool trailingDelimiter) const;

    // Order by name without regard to case.
    bool operator<(const ZipData& other) const;

    // The package path delimiter, the backslash.
    static wchar_t getDelimiterChar() { return L'\\'; }

    ZipData(const ZipData&) = delete;
    ZipData& operator=(const ZipData&) = delete;

protected:
    ZipData();
    ZipData(ZipData* parent, const wchar_t* name);

    // Cuts the name to its first `index` characters; an index past the end
    // leaves the name as it is.
    void terminateNameAt(std::uint64_t index);

    void setParent(ZipData* parent) { m_parent = parent; }

private:
    // Takes over `name` (from new[]) as the node's name; a node with a
    // parent is renamed through that folder.
    void replaceName(wchar_t* name);

    ZipData* m_parent;
    wchar_t* m_name;

    friend class ZipFolder;
    friend class ZipPart;
    friend class ZipPackage;
};

} // namespace Velk::Serialization
