# The GNOME Shell extension through which the application sees the window in
# front and minimizes a blocked app on GNOME under Wayland. Its body
# (windowDoor.js) is shared by the two forms GNOME needs: GNOME Shell 43-44
# load `imports`-style scripts, 45 and later ES modules. Each form is written
# into ${PROJECT_BINARY_DIR}/gnome-shell-extension/<form>/<uuid>/ with its own
# metadata.json naming the shell versions it supports.
#
# Both the Debian package and the portable bundle carry both forms; which one
# the person's shell takes is decided on the person's computer, never by the
# machine that builds: the package's maintainer scripts link the right one into
# /usr/share/gnome-shell/extensions, again whenever gnome-shell changes (a dpkg
# trigger), and the application run from the bundle writes the right one into
# ~/.local/share/gnome-shell/extensions.

set(KESTRAVIN_GNOME_EXTENSION_UUID "kestravin@kestravin.com")
set(KESTRAVIN_GNOME_EXTENSION_VERSION 1)
set(kestravin_extension_source "${PROJECT_SOURCE_DIR}/src/app/platform/linux/gnome/extension")
set(KESTRAVIN_GNOME_EXTENSION_ROOT "${PROJECT_BINARY_DIR}/gnome-shell-extension")

set(kestravin_extension_inputs
    windowDoor.js legacy-head.js legacy-tail.js module-head.js module-tail.js metadata.json.in)
foreach(input IN LISTS kestravin_extension_inputs)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${kestravin_extension_source}/${input}")
endforeach()

file(READ "${kestravin_extension_source}/windowDoor.js" kestravin_extension_body)
foreach(form legacy module)
    if(form STREQUAL "legacy")
        set(KESTRAVIN_GNOME_SHELL_VERSIONS "\"43\", \"44\"")
    else()
        set(KESTRAVIN_GNOME_SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\", \"50\"")
    endif()
    set(dir "${KESTRAVIN_GNOME_EXTENSION_ROOT}/${form}/${KESTRAVIN_GNOME_EXTENSION_UUID}")
    file(READ "${kestravin_extension_source}/${form}-head.js" head)
    file(READ "${kestravin_extension_source}/${form}-tail.js" tail)
    file(WRITE "${dir}/extension.js.new" "${head}${kestravin_extension_body}${tail}")
    file(COPY_FILE "${dir}/extension.js.new" "${dir}/extension.js" ONLY_IF_DIFFERENT)
    file(REMOVE "${dir}/extension.js.new")
    configure_file("${kestravin_extension_source}/metadata.json.in" "${dir}/metadata.json" @ONLY)
endforeach()
