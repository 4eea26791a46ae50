# Install rules and the two shipped forms of the application:
#   - a Debian package (`cpack -G DEB`), laid out in the usual system places;
#   - the portable bundle: one relocatable folder `Kestravin/`, made by the
#     target `kestravin-bundle` as Kestravin-<version>-<arch>.tar.xz (and, with
#     KESTRAVIN_SIGNING_KEY set, its Ed25519 signature beside it).
# The bundle's install rules belong to the component "bundle" and are left
# out of a plain install, so the Debian package never carries them.

# Every system path comes from GNUInstallDirs, or from pkg-config where
# systemd and D-Bus say where their files go (cmake/KestravinInstallDirs.cmake).

set(kestravin_packaging_dir "${PROJECT_SOURCE_DIR}/packaging")
set(kestravin_generated_packaging "${PROJECT_BINARY_DIR}/packaging")
set(KESTRAVIN_LIBEXEC_SUBDIR "${CMAKE_INSTALL_LIBEXECDIR}/kestravin")

# The unit runs the daemon from the folder it is installed in. The unit in
# packaging/ is the one the password route writes (its daemon in
# /usr/local/libexec); the installed one is made from it with ExecStart
# replaced, in the build folder:
#   - packaging/com.kestravin.helper.service.in, its template;
#   - packaging/deb/com.kestravin.helper.service, the unit for this build's
#     prefix (CMAKE_INSTALL_FULL_LIBEXECDIR);
#   - at install time, by cmake/KestravinInstallUnit.cmake.in, again for the
#     prefix the install really uses: cpack (prefix /usr) and
#     `cmake --install --prefix` install a unit that names their daemon.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${kestravin_packaging_dir}/com.kestravin.helper.service")
file(READ "${kestravin_packaging_dir}/com.kestravin.helper.service" kestravin_unit)
string(REGEX REPLACE "\nExecStart=[^\n]*" "\nExecStart=@KESTRAVIN_HELPER_PROGRAM@" kestravin_unit "${kestravin_unit}")
set(KESTRAVIN_UNIT_TEMPLATE "${kestravin_generated_packaging}/com.kestravin.helper.service.in")
file(WRITE "${KESTRAVIN_UNIT_TEMPLATE}.new" "${kestravin_unit}")
file(COPY_FILE "${KESTRAVIN_UNIT_TEMPLATE}.new" "${KESTRAVIN_UNIT_TEMPLATE}" ONLY_IF_DIFFERENT)
file(REMOVE "${KESTRAVIN_UNIT_TEMPLATE}.new")
set(KESTRAVIN_HELPER_PROGRAM "${CMAKE_INSTALL_FULL_LIBEXECDIR}/kestravin/com.kestravin.helper")
configure_file("${KESTRAVIN_UNIT_TEMPLATE}" "${kestravin_generated_packaging}/deb/com.kestravin.helper.service" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/KestravinInstallUnit.cmake.in"
    "${kestravin_generated_packaging}/KestravinInstallUnit.cmake" @ONLY)

# ---- The Debian package (plain install, prefix /usr) ----
# The files that need no build are the component "system_files" (installed
# with everything else by a plain install and the package), so that they can
# be installed and checked alone (tests/packaging/install-dirs-check.sh).
install(TARGETS kestravin RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The daemon's own rule (src/helper) puts it in LIBEXECDIR/kestravin.
install(SCRIPT "${kestravin_generated_packaging}/KestravinInstallUnit.cmake" COMPONENT system_files)
install(FILES "${kestravin_packaging_dir}/com.kestravin.helper.conf"
    DESTINATION "${KESTRAVIN_DBUS_POLICY_DIR}" COMPONENT system_files)
install(FILES "${kestravin_packaging_dir}/com.kestravin.helper.dbus-service"
    DESTINATION "${KESTRAVIN_DBUS_SERVICES_DIR}" RENAME com.kestravin.helper.service COMPONENT system_files)
# The authentication step of the daemon's password route: pkexec shows the
# action's message for the setup program at the path the action names. The
# setup program (install|uninstall, nothing else) and the uninstall script it
# runs are written by the application's own script code.
install(FILES "${kestravin_packaging_dir}/com.kestravin.helper.policy"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions" COMPONENT system_files)
# Who may change what the daemon blocks: the daemon asks polkit about this
# action for callers that are neither root nor in the group "kestravin".
install(FILES "${kestravin_packaging_dir}/com.kestravin.helper.use.policy"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions" COMPONENT system_files)
set(kestravin_setup_program "${kestravin_generated_packaging}/deb/kestravin-helper-setup")
set(kestravin_setup_uninstall "${kestravin_generated_packaging}/deb/kestravin-helper-uninstall")
add_custom_command(OUTPUT "${kestravin_setup_program}" "${kestravin_setup_uninstall}"
    COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
        "$<TARGET_FILE:kestravin-helper-setup-gen>" "${kestravin_setup_program}" "${kestravin_setup_uninstall}"
    DEPENDS kestravin-helper-setup-gen
    COMMENT "Writing the daemon's setup program"
    VERBATIM)
add_custom_target(kestravin_helper_setup ALL DEPENDS "${kestravin_setup_program}" "${kestravin_setup_uninstall}")
install(PROGRAMS "${kestravin_setup_program}" "${kestravin_setup_uninstall}" DESTINATION "${KESTRAVIN_LIBEXEC_SUBDIR}")
install(FILES "${kestravin_packaging_dir}/com.kestravin.app.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT system_files)
install(FILES "${kestravin_packaging_dir}/com.kestravin.app.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT system_files)
install(FILES "${kestravin_packaging_dir}/com.kestravin.app.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT system_files)
# Both forms of the GNOME Shell extension. postinst (and its trigger on
# gnome-shell) links the one the installed shell takes into
# /usr/share/gnome-shell/extensions; the application enables it when the
# person agrees.
if(KESTRAVIN_WITH_GNOME)
    install(DIRECTORY "${KESTRAVIN_GNOME_EXTENSION_ROOT}/legacy" "${KESTRAVIN_GNOME_EXTENSION_ROOT}/module"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/kestravin/gnome-shell-extension")
endif()
# The package's documents go by the package's name, not the project's.
set(kestravin_doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/kestravin")
install(FILES "${kestravin_packaging_dir}/deb/copyright" DESTINATION "${kestravin_doc_dir}" COMPONENT system_files)
string(REPLACE "-" "~" KESTRAVIN_DEB_VERSION "${PROJECT_VERSION}")
configure_file("${kestravin_packaging_dir}/deb/changelog" "${kestravin_generated_packaging}/deb/changelog" @ONLY)
add_custom_command(OUTPUT "${kestravin_generated_packaging}/deb/changelog.gz"
    COMMAND gzip -9nc "${kestravin_generated_packaging}/deb/changelog" > "${kestravin_generated_packaging}/deb/changelog.gz"
    DEPENDS "${kestravin_generated_packaging}/deb/changelog"
    VERBATIM)
add_custom_target(kestravin_deb_changelog ALL DEPENDS "${kestravin_generated_packaging}/deb/changelog.gz")
install(FILES "${kestravin_generated_packaging}/deb/changelog.gz" DESTINATION "${kestravin_doc_dir}")

# ---- The portable bundle (component "bundle", prefix = the Kestravin folder) ----
install(TARGETS kestravin com.kestravin.helper RUNTIME DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
install(FILES
        "${kestravin_packaging_dir}/com.kestravin.helper.service"
        "${kestravin_packaging_dir}/com.kestravin.helper.conf"
        "${kestravin_packaging_dir}/com.kestravin.helper.dbus-service"
        "${kestravin_packaging_dir}/com.kestravin.app.desktop"
        "${kestravin_packaging_dir}/com.kestravin.app-autostart.desktop"
        "${kestravin_packaging_dir}/com.kestravin.app.svg"
        "${kestravin_packaging_dir}/com.kestravin.helper.policy"
        "${kestravin_packaging_dir}/com.kestravin.helper.use.policy"
    DESTINATION packaging COMPONENT bundle EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
# Both forms of the GNOME Shell extension: the application copies the one the
# person's shell takes into ~/.local/share/gnome-shell/extensions.
if(KESTRAVIN_WITH_GNOME)
    install(DIRECTORY "${KESTRAVIN_GNOME_EXTENSION_ROOT}/legacy" "${KESTRAVIN_GNOME_EXTENSION_ROOT}/module"
        DESTINATION gnome-shell-extension COMPONENT bundle EXCLUDE_FROM_ALL)
endif()
# The mark by which the application knows it runs from a bundle.
file(WRITE "${kestravin_generated_packaging}/bundle/bundle.ini" "[bundle]\nversion=${PROJECT_VERSION}\n")
install(FILES "${kestravin_generated_packaging}/bundle/bundle.ini" DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)

# Named for the processor the build is for (a cross build's toolchain file sets
# it), not the one it runs on.
set(KESTRAVIN_BUNDLE_ARCHIVE "${PROJECT_BINARY_DIR}/Kestravin-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}.tar.xz")
set(KESTRAVIN_SIGNING_KEY "" CACHE FILEPATH "Secret key file (kestravin-sign keygen) that signs the bundle archive")
set(kestravin_bundle_stage "${PROJECT_BINARY_DIR}/bundle-stage")
set(kestravin_bundle_commands
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${kestravin_bundle_stage}"
    COMMAND "${CMAKE_COMMAND}" --install "${PROJECT_BINARY_DIR}" --component bundle
        --prefix "${kestravin_bundle_stage}/Kestravin"
    COMMAND "${CMAKE_COMMAND}" -E chdir "${kestravin_bundle_stage}"
        tar --owner=0 --group=0 --numeric-owner -cJf "${KESTRAVIN_BUNDLE_ARCHIVE}" Kestravin)
if(KESTRAVIN_SIGNING_KEY)
    list(APPEND kestravin_bundle_commands
        COMMAND kestravin-sign sign "${KESTRAVIN_SIGNING_KEY}" "${KESTRAVIN_BUNDLE_ARCHIVE}"
            > "${KESTRAVIN_BUNDLE_ARCHIVE}.sig")
endif()
set(kestravin_bundle_depends kestravin com.kestravin.helper)
if(KESTRAVIN_SIGNING_KEY)
    list(APPEND kestravin_bundle_depends kestravin-sign)
endif()
add_custom_target(kestravin-bundle ${kestravin_bundle_commands}
    DEPENDS ${kestravin_bundle_depends}
    COMMENT "Making the portable bundle ${KESTRAVIN_BUNDLE_ARCHIVE}"
    VERBATIM)

# ---- CPack: the Debian package ----
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestravin")
set(CPACK_PACKAGE_VENDOR "Kestravin")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Kestravin <support@kestravin.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "focus blocker for distracting sites and apps")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestravin keeps distracting web sites and apps out of reach while you focus.\nA tray application and a small root daemon that writes the blocked hosts\ninto a marked section of /etc/hosts during the user's focus hours.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestravin.com")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs need beyond the libraries they link, as
# KESTRAVIN_RUN_PACKAGES in scripts/lib/common.sh lists it
# (tests/packaging/package-lists-check.sh): the bus, the unit's systemd, and
# adduser for the group the maintainer scripts make.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus, systemd, adduser")
# pkexec for the daemon's setup from the application, polkitd for the
# daemon's check of its callers (without them only root and the group
# "kestravin" reach it), and Qt's wayland platform for sessions without an X
# display.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, polkitd, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${kestravin_packaging_dir}/deb/postinst"
    "${kestravin_packaging_dir}/deb/prerm"
    "${kestravin_packaging_dir}/deb/postrm"
    "${kestravin_packaging_dir}/deb/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
