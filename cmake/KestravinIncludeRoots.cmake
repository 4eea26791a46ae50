# The layers kept by the compiler. Every library of src/ shows the headers of
# its own folders and nothing else: `kestravin_include_root(target FOLDER ...)`
# makes ${PROJECT_BINARY_DIR}/include/<target>/<folder>/<header>.h, one
# symbolic link per header of each folder (not of its subfolders, which are
# other libraries: platform/linux/ is not platform's), and puts that root
# PUBLIC on the target's include path instead of src/. So `#include
# "app/services/core/ScheduleManager.h"` resolves where the includer links
# Kestravin::core (directly, or through a library that links it PUBLIC), and a
# service or view that names a backend's header, which it does not link, stops
# at that line with "No such file or directory". The `include_wall_*` tests
# (tests/packaging) hold it.
#
# A header added to a folder is found by the next build (the listing is a
# CONFIGURE_DEPENDS glob); one removed loses its link. The sources keep
# finding the headers beside them by their own folder, as before.
function(kestravin_include_root target)
    set(root "${PROJECT_BINARY_DIR}/include/${target}")
    file(REMOVE_RECURSE "${root}")
    foreach(folder IN LISTS ARGN)
        set(source "${PROJECT_SOURCE_DIR}/src/${folder}")
        if(NOT IS_DIRECTORY "${source}")
            message(FATAL_ERROR "kestravin_include_root(${target}): no folder src/${folder}")
        endif()
        file(GLOB headers CONFIGURE_DEPENDS RELATIVE "${source}" "${source}/*.h")
        file(MAKE_DIRECTORY "${root}/${folder}")
        foreach(header IN LISTS headers)
            file(CREATE_LINK "${source}/${header}" "${root}/${folder}/${header}" SYMBOLIC)
        endforeach()
    endforeach()
    target_include_directories(${target} PUBLIC "${root}")
endfunction()
