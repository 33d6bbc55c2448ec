# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the version record of a Windows program back with the resource compiler and checks
# what Windows shows of it: cmake -DRC=windres -DPROGRAM=file.exe -P check_version_resource.cmake
execute_process(COMMAND "${RC}" -i "${PROGRAM}" -O rc
    OUTPUT_VARIABLE record RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${RC} cannot read the resources of ${PROGRAM}: ${error}")
endif()
foreach(entry
        "FileDescription|Chat program for 2 people"
        "FileVersion|1.00"
        "ProductName|Tandavox"
        "ProductVersion|1.00")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 expected)
    if(NOT record MATCHES "VALUE \"${name}\", \"([^\"]*)\"")
        message(FATAL_ERROR "the version record has no ${name}:\n${record}")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL expected)
        message(FATAL_ERROR "${name} is \"${CMAKE_MATCH_1}\", not \"${expected}\"")
    endif()
endforeach()
if(NOT record MATCHES "FILEVERSION 1, 0, 0, 0")
    message(FATAL_ERROR "the numeric file version is not 1.0:\n${record}")
endif()
