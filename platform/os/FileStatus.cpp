// File status of a path given as a wide string.
#include "VelkOS.h"

#include <sys/stat.h>

namespace Velk::OS {

int wstat(const wchar_t* path, struct stat* status)
{
    if (path == nullptr || status == nullptr)
        return -1;
    const std::string bytes = toUtf8(path);
    return ::stat(bytes.c_str(), status) == 0 ? 0 : -1;
}

} // namespace Velk::OS
