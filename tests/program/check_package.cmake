# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package from the build into a scratch folder and checks, with dpkg-deb, that
# its control fields and files are the ones an install needs.
#   cmake -DCPACK=<cpack> -DBUILD_DIR=<build> -DOUT_DIR=<scratch> -DDPKG_DEB=<dpkg-deb>
#         -DDEB_NAME=<file name> -DAPP_ID=<application id> -P check_package.cmake

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
set(deb "${OUT_DIR}/${DEB_NAME}")
if(NOT EXISTS "${deb}")
    message(FATAL_ERROR "cpack made no ${DEB_NAME}:\n${output}")
endif()

# Runs dpkg-deb with one option on the package, its output into the variable named.
function(read_package option out)
    execute_process(COMMAND "${DPKG_DEB}" ${option} "${deb}"
        RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb ${option} failed:\n${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
read_package(--info info)
read_package(--contents contents)

set(faults "")

# Control fields, each a pattern its line must match (dpkg-deb --info indents them by one; a
# CMake "$" would mean the end of the whole text, hence the "\n"). The Qt libraries in Depends
# show that the dependencies were worked out from the binary; the font is the controls' face;
# without Qt's Wayland platform a Wayland session runs the program through XWayland, if at all.
foreach(field
        "Package: tandavox\n"
        "Section: net\n"
        "Maintainer: [^<\n]+ <[^@>\n]+@[^>\n]+>\n"
        "Depends: [^\n]*fonts-liberation2"
        "Depends: [^\n]*libqt6widgets6"
        "Depends: [^\n]*libqt6network6"
        "Recommends: [^\n]*qt6-wayland"
        "Description: [^\n]+\n  [^\n]+")
    string(REGEX MATCH "\n ${field}" found "${info}")
    if(NOT found)
        string(REPLACE "\n" "\\n" shown "${field}")
        string(APPEND faults "no control line matching '${shown}'\n")
    endif()
endforeach()

# What an installed program needs: itself, its desktop entry, metainfo and
# icons, its manual page, and the changelog and copyright every Debian package carries.
set(icons)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND icons usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path
        usr/bin/tandavox
        usr/share/applications/${APP_ID}.desktop
        usr/share/metainfo/${APP_ID}.metainfo.xml
        usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
        ${icons}
        usr/share/man/man1/tandavox.1.gz
        usr/share/doc/tandavox/copyright
        usr/share/doc/tandavox/changelog.Debian.gz)
    string(REGEX REPLACE "[.+]" "\\\\\\0" pattern "${path}")
    if(NOT contents MATCHES " \\./${pattern}\n")
        string(APPEND faults "not in the package: /${path}\n")
    endif()
endforeach()
# Debian's packages install under /usr, never into /usr/local or a build folder, and the program
# is one file in /usr/bin: nothing of it goes into a library folder.
string(REGEX MATCHALL " \\./[^\n]*" entries "${contents}")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^ \\./" "" path "${entry}")
    string(REGEX REPLACE "/$" "" path "${path}")
    if(NOT (path STREQUAL "" OR path STREQUAL "usr/bin/tandavox" OR
            path MATCHES "^usr(/bin|/share(/.*)?)?$"))
        string(APPEND faults "outside /usr/bin/tandavox and /usr/share: /${path}\n")
    endif()
endforeach()

if(faults)
    message(FATAL_ERROR "${faults}\ndpkg-deb --info:\n${info}\ndpkg-deb --contents:\n${contents}")
endif()
