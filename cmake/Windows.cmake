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

# The zip: the program, the DLLs it loads found by following their
# imports, the windows platform and the native style.
set(TANDAVOX_ZIP ${PROJECT_BINARY_DIR}/Tandavox-${PROJECT_VERSION}-win64.zip)
add_custom_command(OUTPUT ${TANDAVOX_ZIP}
    COMMAND ${CMAKE_COMMAND}
        -DPROGRAM=$<TARGET_FILE:tandavox>
        "-DPLUGINS=platforms/$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>;styles/$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>"
        "-DDLL_DIRS=${dll_dirs}"
        -DOBJDUMP=${TANDAVOX_OBJDUMP} -DSTRIP=${TANDAVOX_STRIP}
        -DSTAGE=${PROJECT_BINARY_DIR}/zip-stage -DZIP=${TANDAVOX_ZIP}
        -P ${PROJECT_SOURCE_DIR}/cmake/PackageZip.cmake
    DEPENDS tandavox ${PROJECT_SOURCE_DIR}/cmake/PackageZip.cmake
    COMMENT "Packing ${TANDAVOX_ZIP}"
    VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${TANDAVOX_ZIP})
