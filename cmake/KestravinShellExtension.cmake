# The GNOME Shell extension through which the application sees the window in
# front and minimizes a blocked app on GNOME under Wayland. Its body
# (windowDoor.js) is shared by the two forms GNOME needs: GNOME Shell 43-44
# load `imports`-style scripts, 45 and later ES modules. Each form is written
# into ${PROJECT_BINARY_DIR}/gnome-shell-extension/<form>/<uuid>/ with its own
# metadata.json naming the shell versions it supports.
#
# KESTRAVIN_GNOME_SHELL_FORM picks the form the Debian package installs in
# /usr/share/gnome-shell/extensions ("legacy" or "module"); by default the one
# the build system's own gnome-shell takes (Debian 12: GNOME 43, legacy). The
# application carries both and, run from the portable bundle, writes the one
# the person's shell takes into ~/.local/share/gnome-shell/extensions.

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
        set(KESTRAVIN_GNOME_SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\"")
    endif()
    set(dir "${KESTRAVIN_GNOME_EXTENSION_ROOT}/${form}/${KESTRAVIN_GNOME_EXTENSION_UUID}")
    file(READ "${kestravin_extension_source}/${form}-head.js" head)
    file(READ "${kestravin_extension_source}/${form}-tail.js" tail)
    file(WRITE "${dir}/extension.js.new" "${head}${kestravin_extension_body}${tail}")
    file(COPY_FILE "${dir}/extension.js.new" "${dir}/extension.js" ONLY_IF_DIFFERENT)
    file(REMOVE "${dir}/extension.js.new")
    configure_file("${kestravin_extension_source}/metadata.json.in" "${dir}/metadata.json" @ONLY)
endforeach()

set(KESTRAVIN_GNOME_SHELL_FORM "" CACHE STRING
    "Form of the GNOME Shell extension the Debian package installs: legacy (GNOME 43-44) or module (45 and later); empty: the build system's gnome-shell decides")
set(KESTRAVIN_GNOME_SHELL_PACKAGED_FORM "${KESTRAVIN_GNOME_SHELL_FORM}")
if(NOT KESTRAVIN_GNOME_SHELL_PACKAGED_FORM)
    set(KESTRAVIN_GNOME_SHELL_PACKAGED_FORM "module")
    find_program(KESTRAVIN_GNOME_SHELL_PROGRAM gnome-shell)
    if(KESTRAVIN_GNOME_SHELL_PROGRAM)
        execute_process(COMMAND "${KESTRAVIN_GNOME_SHELL_PROGRAM}" --version
            OUTPUT_VARIABLE shell_version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(shell_version MATCHES "GNOME Shell ([0-9]+)" AND CMAKE_MATCH_1 LESS 45)
            set(KESTRAVIN_GNOME_SHELL_PACKAGED_FORM "legacy")
        endif()
    endif()
endif()
