// Our addition: an entry of an opened archive that is not in the package's
// tree, because the tree holds another node of its name (names within a
// folder are compared without regard to case). ZipPackage::leftOutEntry()
// gives them.
#pragma once

#include <string>

namespace Velk::Serialization {

/// Our addition: an entry of an opened archive that the package's tree does
/// not hold, because the tree holds another node of its name ignoring case
/// (see ZipPackage::leftOutEntry()).
struct ZipLeftOutEntry
{
    /// Why the entry was left out.
    enum EReason
    {
        /// A file entry whose name equals, ignoring case, that of an earlier
        /// file entry of the same folder: the first one stays.
        eSameNameAsKeptPart = 1,
        /// A directory entry whose full name equals, ignoring case, that of
        /// another directory entry: one stays, and every part and folder
        /// below either of them is below the one that stays, so only the
        /// entry itself (its time, attributes and spelling) is left out.
        eSameNameAsKeptFolder = 2
    };

    /// The entry's full name as the archive gives it, with the package
    /// delimiter `\` between the names; a directory entry's ends with `\`.
    std::wstring name;
    /// The full name of the node that stays in its place, spelled as the
    /// tree spells it, in the same form.
    std::wstring keptName;
    /// Why it was left out.
    EReason reason = eSameNameAsKeptPart;
};

} // namespace Velk::Serialization
