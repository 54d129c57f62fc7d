// Symbol visibility for the VelkArchive shared library.
//
// The library is built with hidden visibility; only declarations marked with
// VELK_ARCHIVE_API are exported. VELK_ARCHIVE_BUILDING is defined while the
// library itself (and its internal static layers) is compiled. On Windows a
// host imports the declarations from VelkArchive.dll; VELK_ARCHIVE_STATIC
// (set by the build for what links the internal layers directly, such as the
// unit tests) declares them without import or export.
#pragma once

#if defined(_WIN32)
#  if defined(VELK_ARCHIVE_BUILDING)
#    define VELK_ARCHIVE_API __declspec(dllexport)
#  elif defined(VELK_ARCHIVE_STATIC)
#    define VELK_ARCHIVE_API
#  else
#    define VELK_ARCHIVE_API __declspec(dllimport)
#  endif
#else
#  define VELK_ARCHIVE_API __attribute__((visibility("default")))
#endif
