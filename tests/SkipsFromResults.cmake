# cmake -D BUILD=<build folder> -P SkipsFromResults.cmake
# Fails naming every test that CTest would read as skipped when its output
# holds GoogleTest's "[  SKIPPED ]": CTest gives SKIP_REGULAR_EXPRESSION the
# last word over the exit status, so a program that failed one case beside a
# skipped one would read as skipped. A GoogleTest program run on its own goes
# through cmake/run-gtest-program.sh (kestravin_add_gtest_run), which reads
# its results instead. The cases that gtest_discover_tests registers one a
# test all carry that expression (CMake's module gives it to each); they
# must each run through the same script (`one`, the program's test launcher:
# kestravin_discover_gtest_cases), which writes GoogleTest's word so that
# the expression never matches. Reads the CTestTestfile.cmake of every
# folder CTest reads, from BUILD down, and the files of discovered cases
# they include (written when each program is built).
set(files "${BUILD}/CTestTestfile.cmake")
set(read 0)
set(cases 0)
set(found)
while(files)
    list(POP_FRONT files file)
    if(NOT EXISTS "${file}")
        continue()
    endif()
    file(STRINGS "${file}" lines)
    get_filename_component(folder "${file}" DIRECTORY)
    set(discovered FALSE)
    if(file MATCHES "_tests\\.cmake$")
        set(discovered TRUE)
    elseif(file MATCHES "/CTestTestfile\\.cmake$")
        math(EXPR read "${read} + 1")
    endif()
    foreach(line IN LISTS lines)
        if(discovered)
            if(line MATCHES "^add_test\\( *\\[=*\\[([^]]+)\\]=*\\] +(.*)\\)$")
                math(EXPR cases "${cases} + 1")
                set(name "${CMAKE_MATCH_1}")
                if(NOT CMAKE_MATCH_2 MATCHES "run-gtest-program\\.sh\"? one ")
                    list(APPEND found "${name} (${file}): not run through cmake/run-gtest-program.sh one")
                endif()
            endif()
        elseif(line MATCHES "^set_tests_properties\\(\\[=\\[(.+)\\]=\\] PROPERTIES .*SKIP_REGULAR_EXPRESSION")
            list(APPEND found "${CMAKE_MATCH_1} (${folder})")
        elseif(line MATCHES "^subdirs\\(\"(.+)\"\\)$")
            set(sub "${CMAKE_MATCH_1}")
            if(NOT IS_ABSOLUTE "${sub}")
                set(sub "${folder}/${sub}")
            endif()
            list(APPEND files "${sub}/CTestTestfile.cmake")
        elseif(line MATCHES "^ *include\\(\"(.+)\"\\)$")
            list(APPEND files "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endwhile()
if(read EQUAL 0)
    message(FATAL_ERROR "no CTestTestfile.cmake under ${BUILD}")
endif()
if(found)
    list(JOIN found "\n  " named)
    message(FATAL_ERROR "these tests read a skip from their output, not from the program's results "
        "(register them with kestravin_add_gtest_run or kestravin_discover_gtest_cases):\n  ${named}")
endif()
message(STATUS "no test of ${read} folders reads a skip from its output; ${cases} discovered cases read their status")
