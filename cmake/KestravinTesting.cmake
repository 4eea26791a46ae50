# Test registration helpers. Every test is labelled `unit`, `integration` or `gui`
# so that a run can pick a kind with `ctest -L`.
#
# The `gui` tests (real X displays, compositors and browsers) are built and
# registered only with KESTRAVIN_BUILD_GUI_TESTS; without it their programs
# are still defined, so that the lines after a registration that set their
# definitions and dependencies need no condition, but left out of the build
# (kestravin_gui_test_scope) and out of CTest.
set(kestravin_gui_test_scope)
if(NOT KESTRAVIN_BUILD_GUI_TESTS)
    set(kestravin_gui_test_scope EXCLUDE_FROM_ALL)
endif()
find_package(GTest REQUIRED)
include(GoogleTest)
include("${CMAKE_CURRENT_LIST_DIR}/KestravinGTestCases.cmake")

# Every test program reuses one precompiled header of GoogleTest and the Qt
# headers (cmake/KestravinPch.cmake says how it is built).
set(kestravin_test_pch_headers <gtest/gtest.h> <gmock/gmock.h> ${kestravin_pch_qt_headers})
if(TARGET Qt6::Widgets)
    list(APPEND kestravin_test_pch_headers <QApplication>)
endif()
kestravin_add_pch_host(kestravin_test_pch
    MODULES ${kestravin_pch_modules}
    HEADERS ${kestravin_test_pch_headers}
    LIBS GTest::gtest GTest::gmock)

# kestravin_add_gtest(NAME SOURCES ... LIBS ... [LABEL unit|integration|gui]
#                     [TIMEOUT seconds] [RESOURCE_LOCK name] [COST seconds] [PER_CASE])
# A `unit` or `integration` program is one CTest test of its own name: its
# cases run one after the other in one process, which starts (and, with the
# sanitizers, maps its shadow memory) once instead of once per case. A failing
# case is named in its output, and every case's result is written to
# test-results/NAME.xml in the build folder. cmake/run-gtest-program.sh runs
# it: a program whose every case skipped reads as skipped, one that ran no
# case fails, and where some cases pass and others skip, the program's test
# passes and a second one, NAME.skipped, reads as skipped and names them
# (registered where the program's sources can skip; a skip elsewhere fails).
# A `gui` program, or one marked PER_CASE (a real daemon on a private bus),
# registers each of its cases as a CTest test of its own, found by running the
# program at build time: each case starts its displays, compositors, browsers
# or daemon in a fresh process, several run at once, and one that hangs is
# stopped alone. Each case goes through the same script
# (kestravin_discover_gtest_cases, cmake/KestravinGTestCases.cmake).
# Tests that hold the same RESOURCE_LOCK never run at the same time (the real
# browsers, which would share a small machine's cores). COST is about what
# the test takes on two cores (the whole program, or its longest case when
# registered per case): CTest starts the costly tests first, so that a long
# one, or a chain of locked ones, does not start last and leave the run
# waiting on it alone. Once a build folder has run its tests, CTest goes by
# the times it measured instead. TIMEOUT (300 s unless given) bounds each
# case registered on its own; a program run whole has its cases one after
# the other, so its bound only guards against a hang (30 minutes): a slow
# machine makes it wait, never fail.
# gtest_discover_tests hands its PROPERTIES on as one flat list, which cannot
# carry a list-valued ENVIRONMENT; a test that needs more variables sets them
# itself (qputenv in its fixture or main).
function(kestravin_add_gtest name)
    cmake_parse_arguments(ARG "PER_CASE" "LABEL;TIMEOUT;RESOURCE_LOCK;COST" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(scope)
    if(ARG_LABEL STREQUAL "gui")
        set(scope ${kestravin_gui_test_scope})
    endif()
    add_executable(${name} ${scope} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Kestravin::options)
    target_precompile_headers(${name} REUSE_FROM kestravin_test_pch)
    # A program without a main of its own (one of the test mains of
    # tests/, all named *test_main or *_application_main) takes GoogleTest's.
    set(has_main FALSE)
    foreach(library IN LISTS ARG_LIBS)
        if(library MATCHES "(test|_application)_main$")
            set(has_main TRUE)
        endif()
    endforeach()
    if(NOT has_main)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(scope)
        return()
    endif()
    set(lock)
    if(ARG_RESOURCE_LOCK)
        set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    set(cost)
    if(ARG_COST)
        set(cost COST ${ARG_COST})
    endif()
    if(ARG_LABEL STREQUAL "gui" OR ARG_PER_CASE)
        kestravin_discover_gtest_cases(${name} LABEL "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT} ${lock} ${cost})
        return()
    endif()
    kestravin_add_gtest_run(${name} PROGRAM ${name}
        LABEL "${ARG_LABEL}"
        TIMEOUT 1800
        ENVIRONMENT QT_QPA_PLATFORM=offscreen
        ${lock}
        ${cost})
endfunction()

# kestravin_add_gtest_run(NAME PROGRAM target [WRAPPER command ...] [ARGS ...]
#                         [LABEL ...] [TIMEOUT seconds] [ENVIRONMENT ...]
#                         [RESOURCE_LOCK name] [COST seconds])
# The test NAME runs the GoogleTest program `target`, inside WRAPPER when
# given (run-with-keyring.sh) and with ARGS (a --gtest_filter), through
# cmake/run-gtest-program.sh: every test that runs a GoogleTest program on
# its own goes through it. CTest would read a program that printed GoogleTest's
# "[  SKIPPED ]" as skipped whatever its exit status (SKIP_REGULAR_EXPRESSION
# wins over a failure); the runner reads the program's results instead.
# Where the program's sources can skip (GTEST_SKIP, or
# KESTRAVIN_REQUIRE_PROGRAM) and the run is not one named case, a second
# test, NAME.skipped, reads the results once it has run and shows as skipped,
# naming them, when any was; NAME keeps its passes.
function(kestravin_add_gtest_run name)
    cmake_parse_arguments(ARG "" "PROGRAM;LABEL;TIMEOUT;RESOURCE_LOCK;COST" "WRAPPER;ARGS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    get_target_property(sources ${ARG_PROGRAM} SOURCES)
    get_target_property(source_dir ${ARG_PROGRAM} SOURCE_DIR)
    set(may_skip FALSE)
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        if(EXISTS "${path}")
            file(READ "${path}" text)
            if(text MATCHES "GTEST_SKIP|KESTRAVIN_REQUIRE_PROGRAM")
                set(may_skip TRUE)
            endif()
        endif()
    endforeach()
    # One case named by its filter skips or runs whole.
    foreach(argument IN LISTS ARG_ARGS)
        if(argument MATCHES "^--gtest_filter=[^-*?:]+$")
            set(may_skip FALSE)
        endif()
    endforeach()
    string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" file_name "${name}")
    set(results "${PROJECT_BINARY_DIR}/test-results/${file_name}.xml")
    set(shown_by -)
    if(may_skip)
        set(shown_by ${name}.skipped)
    endif()
    add_test(NAME ${name}
        COMMAND "${kestravin_gtest_runner}" run "${results}" ${shown_by}
            ${ARG_WRAPPER} "$<TARGET_FILE:${ARG_PROGRAM}>" ${ARG_ARGS})
    set(extra)
    if(ARG_RESOURCE_LOCK)
        list(APPEND extra RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_COST)
        list(APPEND extra COST ${ARG_COST})
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}"
        TIMEOUT ${ARG_TIMEOUT}
        SKIP_RETURN_CODE 77
        ${extra})
    if(ARG_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(may_skip)
        set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${file_name}_results)
        add_test(NAME ${name}.skipped COMMAND "${kestravin_gtest_runner}" skipped "${results}" ${name})
        set_tests_properties(${name}.skipped PROPERTIES
            LABELS "${ARG_LABEL}" TIMEOUT 30 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED ${file_name}_results)
    endif()
endfunction()

# kestravin_add_qtest(NAME SOURCES ... LIBS ... [LABEL ...] [ENVIRONMENT ...])
# One Qt Test executable registered as one CTest test.
function(kestravin_add_qtest name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(scope)
    if(ARG_LABEL STREQUAL "gui")
        set(scope ${kestravin_gui_test_scope})
    endif()
    add_executable(${name} ${scope} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Kestravin::options)
    target_precompile_headers(${name} REUSE_FROM kestravin_test_pch)
    if(scope)
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
endfunction()
