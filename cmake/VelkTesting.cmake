# velk_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <label>] [RUN_SERIAL]
#               [WINDOWS_SKIP <reason>])
#
# A GoogleTest executable whose tests are registered with CTest one by one.
# Tests find the repository through VELK_SOURCE_DIR, the third-party archives
# that scripts/setup-corpus.sh unpacks through VELK_CORPUS_DIR, and scratch
# space through VELK_TEST_TMPDIR.
# RUN_SERIAL keeps CTest from running other tests at the same time, for
# tests that need much memory or disk.
#
# In the Windows build, an executable that needs what only the Linux side
# has (the ZIP tools of the interop label, fork, resource limits) is not
# built: CTest shows one skipped test in its place, with the reason, which
# WINDOWS_SKIP gives (the interop label has its own).
include(GoogleTest)
find_package(GTest REQUIRED)

set(VELK_CORPUS_DIR "${PROJECT_SOURCE_DIR}/build/deps/libzip-regress" CACHE PATH
    "libzip's regression archives, as scripts/setup-corpus.sh unpacks them")

set(VELK_INTEROP_WINDOWS_SKIP
    "runs the Linux ZIP tools (python3 zipfile, Info-ZIP, 7z, bsdtar), which a Windows program under Wine cannot start")

# The skipped test that stands for `name` in the Windows build.
function(velk_add_windows_skip name label reason)
    add_test(NAME ${name}.skipped_on_windows
        COMMAND ${CMAKE_COMMAND} -E echo "${name} skipped on Windows: ${reason}")
    set_tests_properties(${name}.skipped_on_windows PROPERTIES
        LABELS "${label}" SKIP_REGULAR_EXPRESSION "skipped on Windows")
endfunction()

function(velk_add_test name)
    cmake_parse_arguments(ARG "RUN_SERIAL" "WINDOWS_SKIP" "SOURCES;LIBS;LABELS" ${ARGN})
    if(WIN32)
        if(NOT ARG_WINDOWS_SKIP AND ARG_LABELS STREQUAL "interop")
            set(ARG_WINDOWS_SKIP "${VELK_INTEROP_WINDOWS_SKIP}")
        endif()
        if(ARG_WINDOWS_SKIP)
            if(NOT ARG_LABELS)
                set(ARG_LABELS unit)
            endif()
            velk_add_windows_skip(${name} ${ARG_LABELS} "${ARG_WINDOWS_SKIP}")
            return()
        endif()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} velk_warnings GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
        VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELK_CORPUS_DIR="${VELK_CORPUS_DIR}"
        VELK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    # Discovered tests take their properties as a flat list, which cannot
    # carry a second label; CTest's label filters are regular expressions, so
    # one label per executable is all the suite needs.
    list(LENGTH ARG_LABELS label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "velk_add_test(${name}): give one label, not '${ARG_LABELS}'")
    endif()
    set(serial FALSE)
    if(ARG_RUN_SERIAL)
        set(serial TRUE)
    endif()
    # Remembered per label, so that a build can make only the executables of
    # one label (see tests/CMakeLists.txt).
    set_property(GLOBAL APPEND PROPERTY VELK_TEST_TARGETS_${ARG_LABELS} ${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL ${serial})
endfunction()
