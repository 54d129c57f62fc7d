# velk_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <label>] [RUN_SERIAL])
#
# A GoogleTest executable whose tests are registered with CTest one by one.
# Tests find the repository through VELK_SOURCE_DIR (the corpus lives beside
# it in ../shared/corpus) and scratch space through VELK_TEST_TMPDIR.
# RUN_SERIAL keeps CTest from running other tests at the same time, for
# tests that need much memory or disk.
include(GoogleTest)
find_package(GTest REQUIRED)

function(velk_add_test name)
    cmake_parse_arguments(ARG "RUN_SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} velk_warnings GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
        VELK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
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
