/*
 * Creates an entry under a random temporary name and later moves it to its real name through the
 * same directory descriptor. A non-empty m_name marks a pending entry: claimName() sets it,
 * commit() clears it, and the destructor removes what is still pending.
 */
#include "tools/velkarc/StagedEntry.h"

#include "tools/velkarc/DiskCalls.h"

#include <cerrno>
#include <cstdint>
#include <random>

namespace velkarc {

namespace {

// Tries before giving up: each name is one of 16^16, so a clash comes only
// from names placed on purpose.
constexpr int kNameTries = 64;

std::string freshName()
{
    static const char digits[] = "0123456789abcdef";
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t bits = random();
    std::string name = ".velkarc-";
    // Each pass uses the lowest four bits, so 16 passes spend all 64; bits ending in 0x2f give "f"
    // and then "2".
    for (int i = 0; i < 16; ++i, bits >>= 4)
        name.push_back(digits[bits & 15]);
    return name + ".tmp";
}

} // namespace

StagedEntry::~StagedEntry()
{
    if (!m_name.empty())
        disk::removeFileAt(m_directory, m_name);
}

template <typename Make>
int StagedEntry::claimName(Make make)
{
    for (int i = 0; i < kNameTries; ++i) {
        std::string name = freshName();
        const int result = make(name);
        if (result >= 0) {
            // Set only once `make` has succeeded, so the destructor cannot remove an entry that
            // was already there.
            m_name = std::move(name);
            return result;
        }
        // Only a taken name is worth another try. When every try clashes, errno is still EEXIST
        // for the caller.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int StagedEntry::createFile()
{
    return claimName([&](const std::string& name) { return disk::createFileAt(m_directory, name); });
}

int StagedEntry::makeLink(const std::string& target)
{
    return claimName([&](const std::string& name) { return disk::makeSymbolicLinkAt(m_directory, target, name); });
}

int StagedEntry::commit(const std::string& name, bool replace)
{
    if (disk::moveFileAt(m_directory, m_name, name, replace) != 0)
        return -1;
    m_name.clear();
    return 0;
}

} // namespace velkarc
