/*
 * Words the message for an entry left out because of its name, with the library's delimiter shown
 * as '/' in both quoted names.
 */
#include "tools/velkarc/LeftOut.h"

#include "tools/velkarc/Utf8Text.h"

#include <Velk/Serialization/ZipData.h>

#include <algorithm>

namespace velkarc {

namespace {

// Takes the name by value, because the replacement below works in place.
std::string quotedPath(std::wstring name)
{
    std::replace(name.begin(), name.end(), Velk::Serialization::ZipData::getDelimiterChar(), L'/');
    return "'" + printable(name) + "'";
}

} // namespace

std::string describeLeftOut(const std::wstring& name, const std::wstring& keptName, bool directory)
{
    const std::string kept = quotedPath(keptName);
    if (directory)
        return "the directory entry " + quotedPath(name) + " (the folder " + kept + " again, ignoring case)";
    return quotedPath(name) + " (its name equals " + kept + " ignoring case; that one is kept)";
}

} // namespace velkarc
