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
# how to start it and where the sources are.
set(TANDAVOX_SOURCE_URL "" CACHE STRING
    "Where this release's source can be had, named in the Windows program's README.txt")
if(TANDAVOX_SOURCE_URL)
    set(TANDAVOX_SOURCE_TEXT "the source code of this version is at\n${TANDAVOX_SOURCE_URL}")
else()
    set(TANDAVOX_SOURCE_TEXT "the source code of this version is to be had where this "
        "program is: the\nGPL (COPYING.txt, section 6) asks whoever gives you the program to "
        "give you its\nsource as well")
endif()
string(CONCAT TANDAVOX_SOURCE_TEXT ${TANDAVOX_SOURCE_TEXT}
    ". Its README.md says how this very program is built\nfrom it on Debian 12: "
    "./run windows package.")
configure_file(${PROJECT_SOURCE_DIR}/data/windows/README.txt.in README.txt @ONLY)
set(TANDAVOX_WINDOWS_DOCS
    "${PROJECT_SOURCE_DIR}/COPYING|COPYING.txt"
    "${PROJECT_SOURCE_DIR}/data/windows/Qt-licence.txt|Qt-licence.txt"
    "${PROJECT_BINARY_DIR}/README.txt|README.txt")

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
    DEPENDS tandavox ${PROJECT_SOURCE_DIR}/cmake/PackageZip.cmake
        ${PROJECT_SOURCE_DIR}/COPYING ${PROJECT_SOURCE_DIR}/data/windows/Qt-licence.txt
        ${PROJECT_BINARY_DIR}/README.txt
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
            -DICON=${PROJECT_SOURCE_DIR}/data/icons/tandavox.ico -DVERSION=${PROJECT_VERSION}
            -DWORK=${PROJECT_BINARY_DIR}/installer -DINSTALLER=${TANDAVOX_INSTALLER}
            -P ${PROJECT_SOURCE_DIR}/cmake/Installer.cmake
        DEPENDS ${TANDAVOX_ZIP} ${PROJECT_SOURCE_DIR}/cmake/Installer.cmake
            ${PROJECT_SOURCE_DIR}/data/windows/tandavox.nsi
            ${PROJECT_SOURCE_DIR}/data/icons/tandavox.ico
        COMMENT "Making ${TANDAVOX_INSTALLER}"
        VERBATIM)
    add_custom_target(windows_installer ALL DEPENDS ${TANDAVOX_INSTALLER})
endif()
