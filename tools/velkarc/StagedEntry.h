// A new file or symbolic link made under a temporary name in a directory,
// which takes its real name only when commit() renames it there: whatever
// the real name holds stays as it was until then, and a temporary name that
// is never committed is removed. The temporary name is a fresh random one,
// claimed only where nothing (no symbolic link either) bears it, so nothing
// placed beforehand can redirect what is made under it.
#pragma once

#include <string>

namespace velkarc {

class StagedEntry
{
public:
    // `directory` is an open directory descriptor (see DiskCalls.h) that
    // outlives this object.
    explicit StagedEntry(int directory) : m_directory(directory) {}
    // Removes the temporary name unless it was committed. A file made by
    // createFile() must be closed before (Windows removes no open file).
    ~StagedEntry();

    StagedEntry(const StagedEntry&) = delete;
    StagedEntry& operator=(const StagedEntry&) = delete;

    // Makes a new file open for writing; its descriptor, or -1 with errno.
    int createFile();
    // Makes a symbolic link to `target`; 0, or -1 with errno.
    int makeLink(const std::string& target);
    // Renames what was made to `name`: over what is there with `replace`,
    // else only when the name is free (EEXIST otherwise). 0, or -1 with
    // errno and the temporary name still to be removed.
    int commit(const std::string& name, bool replace);

private:
    // Calls `make` with fresh names until one is not taken.
    template <typename Make>
    int claimName(Make make);

    int m_directory;
    std::string m_name; // the temporary name while it is ours
};

} // namespace velkarc
