# Warnings, sanitizers and the flags every target of the project shares.

add_library(velk_warnings INTERFACE)
target_compile_options(velk_warnings INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 reports -Wrestrict false positives inside libstdc++'s std::string
# at -O2 and above (GCC bug 105651); the warning stays on for other compilers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(velk_warnings INTERFACE -Wno-restrict)
endif()
if(VELK_WERROR)
    target_compile_options(velk_warnings INTERFACE -Werror)
endif()

if(VELK_SANITIZE)
    string(REPLACE ";" "," _velk_sanitizers "${VELK_SANITIZE}")
    add_compile_options(-fsanitize=${_velk_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_velk_sanitizers})
endif()

# The library's own code gets debug info when VELK_LIBRARY_DEBUG_INFO is on,
# for the ABI check (scripts/check-abi.sh), which reads the exported types
# from it. -g leaves the generated code as it is; the source and build paths
# are written relative, so that the description is the same on every machine.
function(velk_library_debug_info target)
    if(VELK_LIBRARY_DEBUG_INFO)
        target_compile_options(${target} PRIVATE -g
            -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.
            -fdebug-prefix-map=${PROJECT_BINARY_DIR}=build)
    endif()
endfunction()

# With the fuzz targets built, the library's own code carries libFuzzer's
# coverage instrumentation, so that the fuzzers can steer into it; each
# library asks for it where it is defined (velk_internal_library).
function(velk_fuzzer_coverage target)
    if(VELK_BUILD_FUZZERS)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# Internal static layers are compiled as part of the shared library: their
# exported declarations must carry default visibility. What links a static
# layer directly (the unit tests) takes the declarations as its own rather
# than as imports from the DLL.
function(velk_internal_library target)
    target_compile_definitions(${target} PRIVATE VELK_ARCHIVE_BUILDING)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        target_compile_definitions(${target} INTERFACE VELK_ARCHIVE_STATIC)
    endif()
    velk_helper_library(${target})
endfunction()

# Helper layers that declare nothing the shared library exports (the text
# helpers, the Win32 error and path pieces): the library's own flags without
# its export definitions, so that velkarc, a client of the shared library,
# links them too and still imports the public classes.
function(velk_helper_library target)
    target_link_libraries(${target} PRIVATE velk_warnings)
    velk_library_debug_info(${target})
    velk_fuzzer_coverage(${target})
endfunction()

# How the shared library and velkarc are linked for a quick start on ELF
# systems (every velkarc command is a process of its own, so its start-up is
# part of every command's time). -Wl,-O1 lets the linker lay out the symbol
# hash table for fewer probes; --as-needed records only the libraries that
# supply a symbol. For the library, -Bsymbolic-functions binds its calls of
# its own exported functions (and the pointers to them in its vtables) at
# link time, not through the PLT and the loader's symbol search: no
# exported function is meant to be replaced by a host's own definition
# (interposition). Exported data, vtables and typeinfo among them, is still
# bound by the loader, so that the library and its hosts see one copy of
# each. PE has no interposition: the Windows build keeps its flags.
function(velk_quick_start target)
    if(NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        return()
    endif()
    target_link_options(${target} PRIVATE -Wl,-O1 -Wl,--as-needed)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
    endif()
endfunction()
