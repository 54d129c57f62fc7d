// File status of a path given as a wide string.
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"

namespace Velk::OS {

int wstat(const wchar_t* path, FileStatus* status)
{
    if (path == nullptr || status == nullptr)
        return -1;
    return defaultEnv().fileStatus(toUtf8(path), *status) ? -1 : 0;
}

} // namespace Velk::OS
