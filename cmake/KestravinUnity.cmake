# Unity builds of the product. GCC restores the whole precompiled Qt header
# (cmake/KestravinPch.cmake) in every unit it compiles, which costs about as
# much as a small file itself; compiling the files of a library or program of
# src/ in batches of KESTRAVIN_UNITY_BATCH_SIZE pays that once per batch.
#
# Off by default: a distribution's build, and anyone who configures without
# it, compiles one file at a time, which is what keeps each file's own
# includes honest (a unity batch lets a file lean on what an earlier file of
# its batch included). scripts/test and the newer-release leg, so CI, turn it
# on. Within one library or program, names local to a file (an anonymous
# namespace, a `static` function) must then differ from file to file.
option(KESTRAVIN_UNITY_BUILD "Compile the libraries and programs of src/ in batches of files" OFF)
set(KESTRAVIN_UNITY_BATCH_SIZE 8 CACHE STRING "Files per unity batch (KESTRAVIN_UNITY_BUILD)")

# Every library and program defined in the folders below src/.
function(kestravin_unity_build_targets)
    foreach(folder IN LISTS ARGN)
        if(folder MATCHES "^${PROJECT_SOURCE_DIR}/src/")
            get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
            foreach(target IN LISTS targets)
                get_target_property(type ${target} TYPE)
                if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
                    set_target_properties(${target} PROPERTIES
                        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRAVIN_UNITY_BATCH_SIZE})
                endif()
            endforeach()
        endif()
        get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        kestravin_unity_build_targets(${children})
    endforeach()
endfunction()
