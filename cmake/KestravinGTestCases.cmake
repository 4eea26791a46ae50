# kestravin_discover_gtest_cases(TARGET [LABEL label] [TIMEOUT seconds]
#                                [RESOURCE_LOCK name] [COST seconds])
# Registers each case of the GoogleTest program TARGET as a CTest test of its
# own, found by running the program when it is built (gtest_discover_tests),
# with QT_QPA_PLATFORM=offscreen. Each case runs through
# cmake/run-gtest-program.sh (`one`), the program's test launcher, as
# programs run whole do: it reads Failed when its process fails, whatever it
# printed (a case that skipped in a process that then failed: a leak
# reported at exit, a status set at the end), and Skipped only when it
# skipped and its process ended well (the runner's status 77). CMake's
# module gives every case it registers GoogleTest's "[  SKIPPED ]" as the
# expression of a skip, which CTest lets win over the exit status; the
# runner writes that word so that it does not match.
set(kestravin_gtest_runner "${CMAKE_CURRENT_LIST_DIR}/run-gtest-program.sh")

function(kestravin_discover_gtest_cases target)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;RESOURCE_LOCK;COST" "" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(launcher "${kestravin_gtest_runner}" one "${PROJECT_BINARY_DIR}/test-results/cases")
    # CMake 3.29 runs the cases through TEST_LAUNCHER; before it, through
    # CROSSCOMPILING_EMULATOR, which later versions would add as well.
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
        set_property(TARGET ${target} PROPERTY TEST_LAUNCHER ${launcher})
    else()
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
    endif()
    set(extra)
    if(ARG_RESOURCE_LOCK)
        list(APPEND extra RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_COST)
        list(APPEND extra COST ${ARG_COST})
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            LABELS "${ARG_LABEL}"
            TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT QT_QPA_PLATFORM=offscreen
            SKIP_RETURN_CODE 77
            ${extra})
endfunction()
