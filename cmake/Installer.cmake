# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Windows installer from the folder the zip holds, so that both ship the same files:
#   cmake -DMAKENSIS=makensis -DNSI=tandavox.nsi -DSTAGE=folder -DICON=file.ico
#         -DWIZARD=file.bmp -DVERSION=1.00 -DSOURCE_TEXT=text -DSOURCE_URL=address
#         -DWORK=folder -DINSTALLER=file.exe -P Installer.cmake
# The installer names each file it installs, and its uninstaller removes each by name, deepest
# folder first, so that it never removes what it did not put there, and notes each that stays.

cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
if(NOT files)
    message(FATAL_ERROR "${STAGE} holds nothing to install")
endif()

# Windows' own path separator throughout: makensis on Linux accepts it in File.
set(install "")
set(remove "")
set(folders "")
set(current_folder "-")
foreach(file IN LISTS files)
    cmake_path(GET file PARENT_PATH folder)
    string(REPLACE "/" "\\" windows_file "${file}")
    string(REPLACE "/" "\\" windows_folder "${folder}")
    if(NOT folder STREQUAL current_folder)
        if(folder STREQUAL "")
            string(APPEND install "SetOutPath \"$INSTDIR\"\n")
        else()
            string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
            list(APPEND folders "${windows_folder}")
        endif()
        set(current_folder "${folder}")
    endif()
    string(APPEND install "File \"${STAGE}/${file}\"\n")
    string(APPEND remove "!insertmacro REMOVE_FILE \"$INSTDIR\\${windows_file}\"\n")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    string(APPEND remove "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${WORK}/install-files.nsh "${install}")
file(WRITE ${WORK}/uninstall-files.nsh "${remove}")

# Windows wants four numbers in a version record: 1.00 is 1.0.0.0.
string(REPLACE "." ";" parts "${VERSION}")
list(LENGTH parts count)
while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
endwhile()
set(quad "")
foreach(part IN LISTS parts)
    math(EXPR number "${part}")
    list(APPEND quad ${number})
endforeach()
list(JOIN quad "." quad)

file(REMOVE ${INSTALLER})
execute_process(
    COMMAND ${MAKENSIS} -V2 -NOCD
        -DVERSION=${VERSION} -DVERSION_QUAD=${quad} -DSTAGE=${STAGE} -DICON=${ICON} -DWIZARD=${WIZARD}
        "-DSOURCE_TEXT=${SOURCE_TEXT}" "-DSOURCE_URL=${SOURCE_URL}"
        -DFILES=${WORK}/install-files.nsh -DUNFILES=${WORK}/uninstall-files.nsh
        -DOUTFILE=${INSTALLER} ${NSI}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${INSTALLER})
    message(FATAL_ERROR "makensis could not make ${INSTALLER}")
endif()
