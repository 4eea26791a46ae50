# Where the daemon's system files go: the folders systemd's and D-Bus's
# pkg-config files name, like every other path from GNUInstallDirs moved by a
# packager's -DCMAKE_INSTALL_*DIR and --prefix. Included by the top-level
# CMakeLists.txt after GNUInstallDirs, before the tests that read them.
find_package(PkgConfig QUIET)

# kestravin_system_dir(VAR PACKAGE VARIABLE FALLBACK [SUFFIX])
# The folder PACKAGE's pkg-config file names in VARIABLE (followed by SUFFIX),
# unless the cache variable VAR names one; FALLBACK (under the prefix) where
# pkg-config does not know PACKAGE.
function(kestravin_system_dir var package variable fallback)
    set(suffix "${ARGN}")
    if(${var})
        return()
    endif()
    set(dir)
    if(PKG_CONFIG_FOUND)
        pkg_get_variable(dir ${package} ${variable})
    endif()
    if(dir)
        set(dir "${dir}${suffix}")
    else()
        set(dir "${fallback}")
    endif()
    set(${var} "${dir}" PARENT_SCOPE)
endfunction()

set(KESTRAVIN_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Folder of the daemon's systemd unit (default: systemd's systemdsystemunitdir, else lib/systemd/system)")
set(KESTRAVIN_DBUS_POLICY_DIR "" CACHE PATH
    "Folder of the daemon's system-bus policy (default: D-Bus's datadir/dbus-1/system.d)")
set(KESTRAVIN_DBUS_SERVICES_DIR "" CACHE PATH
    "Folder of the daemon's system-bus activation file (default: D-Bus's system_bus_services_dir)")
kestravin_system_dir(KESTRAVIN_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir "lib/systemd/system")
kestravin_system_dir(KESTRAVIN_DBUS_POLICY_DIR dbus-1 datadir
    "${CMAKE_INSTALL_DATADIR}/dbus-1/system.d" "/dbus-1/system.d")
kestravin_system_dir(KESTRAVIN_DBUS_SERVICES_DIR dbus-1 system_bus_services_dir
    "${CMAKE_INSTALL_DATADIR}/dbus-1/system-services")
message(STATUS "Kestravin: unit in ${KESTRAVIN_SYSTEMD_UNIT_DIR}, bus policy in ${KESTRAVIN_DBUS_POLICY_DIR}, "
    "activation file in ${KESTRAVIN_DBUS_SERVICES_DIR}")
