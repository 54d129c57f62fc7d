// Small operating-system utilities on wide strings: the text helpers of
// text/ (case-insensitive comparison, bounded copies, UTF-8) and the file
// status of a wide path.
#pragma once

#include "text/VelkText.h"

namespace Velk::OS {

struct FileStatus; // Env.h

// File status of a wide path, through the platform's own environment: 0 when it
// exists, else -1.
int wstat(const wchar_t* path, FileStatus* status);

} // namespace Velk::OS
