# cmake -D BUILD=<build folder> -P SkipsFromResults.cmake
# Fails naming every test that CTest would read as skipped when its output
# holds GoogleTest's "[  SKIPPED ]": CTest gives SKIP_REGULAR_EXPRESSION the
# last word over the exit status, so a program that failed one case beside a
# skipped one would read as skipped. A GoogleTest program run on its own goes
# through cmake/run-gtest-program.sh (kestravin_add_gtest_run), which reads
# its results instead. Reads the CTestTestfile.cmake of every folder CTest
# reads, from BUILD down; the cases that gtest_discover_tests registers one a
# test are in files of its own and not read here.
set(folders "${BUILD}")
set(read 0)
set(found)
while(folders)
    list(POP_FRONT folders folder)
    if(NOT EXISTS "${folder}/CTestTestfile.cmake")
        continue()
    endif()
    file(STRINGS "${folder}/CTestTestfile.cmake" lines)
    math(EXPR read "${read} + 1")
    foreach(line IN LISTS lines)
        if(line MATCHES "^set_tests_properties\\(\\[=\\[(.+)\\]=\\] PROPERTIES .*SKIP_REGULAR_EXPRESSION")
            list(APPEND found "${CMAKE_MATCH_1} (${folder})")
        elseif(line MATCHES "^subdirs\\(\"(.+)\"\\)$")
            set(sub "${CMAKE_MATCH_1}")
            if(NOT IS_ABSOLUTE "${sub}")
                set(sub "${folder}/${sub}")
            endif()
            list(APPEND folders "${sub}")
        endif()
    endforeach()
endwhile()
if(read EQUAL 0)
    message(FATAL_ERROR "no CTestTestfile.cmake under ${BUILD}")
endif()
if(found)
    list(JOIN found "\n  " named)
    message(FATAL_ERROR "these tests read a skip from their output, not from the program's results "
        "(register them with kestravin_add_gtest_run):\n  ${named}")
endif()
message(STATUS "no test of ${read} folders reads a skip from its output")
