# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package. `cpack -G DEB` in the build folder (or `./run package`) makes
# tandavox_<version>-<revision>_<architecture>.deb from the install rules, with the manual page
# and the changelog and copyright files Debian wants beside the program.

if(NOT UNIX OR APPLE)
    return()
endif()

set(TANDAVOX_MAINTAINER "The Tandavox developers <tandavox@tandavox.invalid>"
    CACHE STRING "Maintainer line of the Debian package: a name and an address in <>")
set(TANDAVOX_DEB_REVISION 1)
set(TANDAVOX_DEB_VERSION ${PROJECT_VERSION}-${TANDAVOX_DEB_REVISION})
# The file CPack makes, named as Debian names packages (the tests look for it).
find_program(TANDAVOX_DPKG dpkg)
if(TANDAVOX_DPKG)
    execute_process(COMMAND ${TANDAVOX_DPKG} --print-architecture
        OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(TANDAVOX_DEB_FILE tandavox_${TANDAVOX_DEB_VERSION}_${deb_architecture}.deb)
endif()

# Debian wants the manual page and the changelog compressed with gzip -9n (-n keeps the
# file's name and time out, so that two builds give the same bytes).
find_program(TANDAVOX_GZIP gzip REQUIRED)
set(deb_dir ${PROJECT_BINARY_DIR}/deb)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${deb_dir}/changelog @ONLY)
add_custom_command(
    OUTPUT ${deb_dir}/tandavox.1.gz ${deb_dir}/changelog.Debian.gz
    COMMAND ${TANDAVOX_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/data/tandavox.1 > tandavox.1.gz
    COMMAND ${TANDAVOX_GZIP} -9n -c changelog > changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/tandavox.1 ${deb_dir}/changelog
    WORKING_DIRECTORY ${deb_dir}
    VERBATIM)
add_custom_target(tandavox_compressed_docs ALL
    DEPENDS ${deb_dir}/tandavox.1.gz ${deb_dir}/changelog.Debian.gz)

install(FILES ${deb_dir}/tandavox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The Debian changelog, copyright and lintian overrides go only into the package, not into a
# plain install.
install(FILES ${deb_dir}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tandavox
    COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tandavox
    COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandavox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TANDAVOX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chat program for two people over one TCP connection")
# Debian shows these lines as they are: each under 80 characters, and no semicolon (CMake
# would take it for a list separator).
set(CPACK_PACKAGE_DESCRIPTION "\
Tandavox is a small desktop chat program for exactly two people talking
over one direct TCP connection, with no server in between. One person
serves on a port, the other connects to it, and both then exchange lines,
actions and new nicknames in a scrolling log until one of them logs out.
Messages travel unencrypted.")
# What a plain install puts in place (CMake's default component), and the Debian files besides.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};tandavox;Unspecified;/"
    "${PROJECT_BINARY_DIR};tandavox;debian;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TANDAVOX_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The face the controls ask for (src/platform/Window.cpp): its widths are the ones the
# captions are laid out for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
# Qt's Wayland platform: without it a Wayland session shows the program through XWayland, if it
# has one, and not at all otherwise.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
