# SPDX-License-Identifier: GPL-3.0-or-later
# What a build for Windows adds: the folders of the DLLs the programs load, the tests run under
# Wine when cross-building, and the zip a Windows user unpacks and runs.

# The runtime DLLs, the zip and its checks are MinGW's; another compiler builds the program
# alone.
if(NOT MINGW)
    return()
endif()

# Qt's DLLs, and MinGW's C++, GCC and threads runtime, which every program and Qt DLL loads.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
cmake_path(GET qt_core_dll PARENT_PATH qt_bin_dir)
set(TANDAVOX_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "the compiler does not know where ${dll} is")
    endif()
    list(APPEND TANDAVOX_RUNTIME_DLLS "${path}")
endforeach()
set(dll_dirs "${qt_bin_dir}")
foreach(dll IN LISTS TANDAVOX_RUNTIME_DLLS)
    cmake_path(GET dll PARENT_PATH dir)
    cmake_path(NORMAL_PATH dir)
    list(APPEND dll_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES dll_dirs)

if(CMAKE_CROSSCOMPILING)
    # Every test executable runs under wine64, in a prefix of this build's own, finding the
    # DLLs where they were built or installed.
    list(JOIN dll_dirs ":" dll_path)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${PROJECT_SOURCE_DIR}/scripts/wine-run ${PROJECT_BINARY_DIR}/wine "${dll_path}" --)
endif()

find_program(TANDAVOX_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump
    objdump REQUIRED)
find_program(TANDAVOX_STRIP NAMES x86_64-w64-mingw32-strip strip REQUIRED)

# What a Windows user gets beside the program: the licences, and a README that says what it is,
# how to start it and where the sources are. The source goes out beside the zip and the
# installer, as Tandavox-<version>-source.tar.xz, unless it is published at an address.
set(TANDAVOX_SOURCE_URL "" CACHE STRING
    "Where this release's source can be had, named in the Windows program's README.txt, its installer and Apps & features")
set(TANDAVOX_SOURCE_ARCHIVE_NAME Tandavox-${PROJECT_VERSION}-source.tar.xz)
if(TANDAVOX_SOURCE_URL)
    set(TANDAVOX_SOURCE_TEXT "the source code of this version is at\n${TANDAVOX_SOURCE_URL}")
    set(TANDAVOX_INSTALLER_SOURCE_TEXT "Its source code is at ${TANDAVOX_SOURCE_URL}.")
else()
    set(TANDAVOX_SOURCE_TEXT "the source code of this version is "
        "${TANDAVOX_SOURCE_ARCHIVE_NAME},\nwhich comes beside Tandavox-${PROJECT_VERSION}-win64.zip "
        "and Tandavox-${PROJECT_VERSION}-setup.exe: the GPL\n(COPYING.txt, section 6) asks "
        "whoever gives you the program to give you that\nas well")
    set(TANDAVOX_INSTALLER_SOURCE_TEXT "Its source code is ${TANDAVOX_SOURCE_ARCHIVE_NAME}, "
        "which comes beside this installer.")
endif()
string(CONCAT TANDAVOX_SOURCE_TEXT ${TANDAVOX_SOURCE_TEXT}
    ". Its README.md says how this very program is built\nfrom it on Debian 12: "
    "./run windows package.")
string(CONCAT TANDAVOX_INSTALLER_SOURCE_TEXT ${TANDAVOX_INSTALLER_SOURCE_TEXT})
configure_file(${PROJECT_SOURCE_DIR}/data/windows/README.txt.in README.txt @ONLY)
# The licence texts that the notices of the DLLs refer to, made by scripts/windows-notices.
set(TANDAVOX_WINDOWS_DOCS
    "${PROJECT_SOURCE_DIR}/COPYING|COPYING.txt"
    "${PROJECT_SOURCE_DIR}/data/windows/Qt-licence.txt|Qt-licence.txt"
    "${PROJECT_BINARY_DIR}/README.txt|README.txt")
set(TANDAVOX_WINDOWS_LICENCES GPL-2.txt GFDL-1.3.txt Apache-2.0.txt GCC-exception-3.1.txt
    libstdc++-notices.txt)
set(doc_files ${PROJECT_SOURCE_DIR}/COPYING ${PROJECT_SOURCE_DIR}/data/windows/Qt-licence.txt
    ${PROJECT_BINARY_DIR}/README.txt)
foreach(licence IN LISTS TANDAVOX_WINDOWS_LICENCES)
    list(APPEND TANDAVOX_WINDOWS_DOCS
        "${PROJECT_SOURCE_DIR}/data/windows/licences/${licence}|licences/${licence}")
    list(APPEND doc_files ${PROJECT_SOURCE_DIR}/data/windows/licences/${licence})
endforeach()

# The source, as git archive packs the tree: what is committed, with the changes to its files
# not committed yet. A tree that is no Git checkout (one unpacked from this very archive) has
# none to make.
find_package(Git QUIET)
if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
        OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_result
        ERROR_QUIET)
endif()
find_program(TANDAVOX_XZ xz)
if(GIT_EXECUTABLE AND git_result EQUAL 0 AND TANDAVOX_XZ)
    set(TANDAVOX_SOURCE_ARCHIVE ${PROJECT_BINARY_DIR}/${TANDAVOX_SOURCE_ARCHIVE_NAME})
    add_custom_target(windows_source ALL
        COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DXZ=${TANDAVOX_XZ}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPREFIX=Tandavox-${PROJECT_VERSION}
            -DARCHIVE=${TANDAVOX_SOURCE_ARCHIVE}
            -P ${PROJECT_SOURCE_DIR}/cmake/SourceArchive.cmake
        BYPRODUCTS ${TANDAVOX_SOURCE_ARCHIVE}
        COMMENT "Packing the source into ${TANDAVOX_SOURCE_ARCHIVE}"
        VERBATIM)
else()
    message(STATUS "No Git checkout or no xz: no ${TANDAVOX_SOURCE_ARCHIVE_NAME} is made")
endif()

# The zip: one folder, with the program, the DLLs it loads found by following their imports,
# the windows platform and the native style, and the licences and README.
set(TANDAVOX_PACKAGE_FOLDER Tandavox-${PROJECT_VERSION})
set(TANDAVOX_STAGE ${PROJECT_BINARY_DIR}/zip-stage)
set(TANDAVOX_ZIP ${PROJECT_BINARY_DIR}/Tandavox-${PROJECT_VERSION}-win64.zip)
add_custom_command(OUTPUT ${TANDAVOX_ZIP}
    COMMAND ${CMAKE_COMMAND}
        -DPROGRAM=$<TARGET_FILE:tandavox>
        "-DPLUGINS=platforms/$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>;styles/$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>"
        "-DDLL_DIRS=${dll_dirs}"
        "-DDOCS=${TANDAVOX_WINDOWS_DOCS}" -DFOLDER=${TANDAVOX_PACKAGE_FOLDER}
        -DOBJDUMP=${TANDAVOX_OBJDUMP} -DSTRIP=${TANDAVOX_STRIP}
        -DSTAGE=${TANDAVOX_STAGE} -DZIP=${TANDAVOX_ZIP}
        -P ${PROJECT_SOURCE_DIR}/cmake/PackageZip.cmake
    DEPENDS tandavox ${PROJECT_SOURCE_DIR}/cmake/PackageZip.cmake ${doc_files}
    COMMENT "Packing ${TANDAVOX_ZIP}"
    VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${TANDAVOX_ZIP})

# The installer, made with NSIS from the folder the zip holds.
find_program(TANDAVOX_MAKENSIS makensis)
if(TANDAVOX_MAKENSIS)
    set(TANDAVOX_INSTALLER ${PROJECT_BINARY_DIR}/Tandavox-${PROJECT_VERSION}-setup.exe)
    add_custom_command(OUTPUT ${TANDAVOX_INSTALLER}
        COMMAND ${CMAKE_COMMAND}
            -DMAKENSIS=${TANDAVOX_MAKENSIS} -DNSI=${PROJECT_SOURCE_DIR}/data/windows/tandavox.nsi
            -DSTAGE=${TANDAVOX_STAGE}/${TANDAVOX_PACKAGE_FOLDER}
            -DICON=${PROJECT_SOURCE_DIR}/data/icons/tandavox.ico
            -DWIZARD=${PROJECT_SOURCE_DIR}/data/icons/installer-wizard.bmp
            -DVERSION=${PROJECT_VERSION}
            "-DSOURCE_TEXT=${TANDAVOX_INSTALLER_SOURCE_TEXT}" "-DSOURCE_URL=${TANDAVOX_SOURCE_URL}"
            -DWORK=${PROJECT_BINARY_DIR}/installer -DINSTALLER=${TANDAVOX_INSTALLER}
            -P ${PROJECT_SOURCE_DIR}/cmake/Installer.cmake
        DEPENDS ${TANDAVOX_ZIP} ${PROJECT_SOURCE_DIR}/cmake/Installer.cmake
            ${PROJECT_SOURCE_DIR}/data/windows/tandavox.nsi
            ${PROJECT_SOURCE_DIR}/data/icons/tandavox.ico
            ${PROJECT_SOURCE_DIR}/data/icons/installer-wizard.bmp
        COMMENT "Making ${TANDAVOX_INSTALLER}"
        VERBATIM)
    add_custom_target(windows_installer ALL DEPENDS ${TANDAVOX_INSTALLER})
endif()
