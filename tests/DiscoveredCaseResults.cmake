# cmake -D BUILD=<folder> -D GENERATOR=<generator> -D CTEST=<ctest> -P DiscoveredCaseResults.cmake
# Builds the program of gtest-cases/ in BUILD, each of its cases registered
# as a test of its own the way the suite's gui and PER_CASE programs are,
# runs them with CTest and fails naming each case that CTest did not read as
# it ended: a case that failed, or whose process failed, is never Skipped.
get_filename_component(tests "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
foreach(step IN ITEMS configure build)
    if(step STREQUAL "configure")
        set(command "${CMAKE_COMMAND}" -S "${tests}/gtest-cases" -B "${BUILD}" -G "${GENERATOR}"
            "-DKESTRAVIN_CMAKE_DIR=${tests}/../cmake")
    else()
        set(command "${CMAKE_COMMAND}" --build "${BUILD}")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(failed)
        message(FATAL_ERROR "the cases' program did not ${step}:\n${said}")
    endif()
endforeach()
execute_process(COMMAND "${CTEST}" --test-dir "${BUILD}" --output-on-failure
    OUTPUT_VARIABLE said ERROR_VARIABLE said)
message(STATUS "CTest said:\n${said}")
set(wrong)
foreach(expected IN ITEMS Passes:Passed Fails:Failed Skips:Skipped FailsThenSkips:Failed
        SkipsInAProcessThatThenFails:Failed)
    string(REPLACE ":" ";" expected "${expected}")
    list(GET expected 0 case)
    list(GET expected 1 status)
    if(NOT said MATCHES "Test +#[0-9]+: Cases\\.${case} \\.+ *(\\*\\*\\*)?([A-Za-z]+)")
        list(APPEND wrong "Cases.${case} did not run")
    elseif(NOT CMAKE_MATCH_2 STREQUAL status)
        list(APPEND wrong "Cases.${case} read ${CMAKE_MATCH_2}, not ${status}")
    endif()
endforeach()
if(wrong)
    list(JOIN wrong "; " wrong)
    message(FATAL_ERROR "${wrong}")
endif()
message(STATUS "every case read as it ended")
