# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the project names its licence on its first line, or on its second after
# a "#!" line or an XML declaration (both must come first):
#   source code, CMake files, scripts, the desktop entry, icon, manual page: GPL-3.0-or-later
#   the AppStream metainfo: CC0-1.0, the licence it gives itself (software centres gather
#   metainfo from many projects and need it free of conditions)
#   cmake -DSOURCE_DIR=<project> -P check_licence_lines.cmake

# Build folders, Git's own folder and editor caches hold no source of the project.
file(GLOB top LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(REMOVE_ITEM top build .git .cache)
set(files "")
foreach(entry IN LISTS top)
    if(IS_DIRECTORY "${SOURCE_DIR}/${entry}")
        file(GLOB_RECURSE below LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
            "${SOURCE_DIR}/${entry}/*")
        list(APPEND files ${below})
    else()
        list(APPEND files "${entry}")
    endif()
endforeach()

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
    set(path "${SOURCE_DIR}/${file}")
    file(READ "${path}" start LIMIT 2)
    if(file MATCHES "\\.metainfo\\.xml$")
        set(licence CC0-1.0)
    elseif(file MATCHES "(^|/)CMakeLists\\.txt$"
            OR file MATCHES "\\.(cpp|h|cmake|py|sh|desktop|svg|rc\\.in|1)$"
            OR start MATCHES "^#!")
        set(licence GPL-3.0-or-later)
    else()
        continue()
    endif()
    math(EXPR checked "${checked} + 1")

    file(READ "${path}" head LIMIT 512)
    if(head MATCHES "^(#!|<\\?xml)[^\n]*\n")
        string(LENGTH "${CMAKE_MATCH_0}" skip)
        string(SUBSTRING "${head}" ${skip} -1 head)
    endif()
    string(REGEX MATCH "^[^\n]*" line "${head}")
    if(NOT line MATCHES "SPDX-License-Identifier: ([^ \t*>]+)")
        string(APPEND faults "${file}: no licence line at the top\n")
    elseif(NOT CMAKE_MATCH_1 STREQUAL licence)
        string(APPEND faults "${file}: licence ${CMAKE_MATCH_1}, not ${licence}\n")
    endif()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "no source files found below ${SOURCE_DIR}")
endif()
if(faults)
    message(FATAL_ERROR "${faults}")
endif()
