# SPDX-License-Identifier: GPL-3.0-or-later
# The program starts without Qt's network library: only its TCP module, loaded when the first
# conversation starts, imports it.
#   cmake -DOBJDUMP=objdump -DPROGRAM=file -DMODULE=file -P check_program_imports.cmake

# What of the network library a binary imports: ELF names it in a NEEDED line, PE in a DLL Name
# line.
function(network_imports file out)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${file}")
    endif()
    string(REGEX MATCH "(NEEDED|DLL Name:) +[^\n]*Qt6Network" found "${dump}")
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

network_imports("${PROGRAM}" program)
network_imports("${MODULE}" module)
if(program)
    message(FATAL_ERROR "the program imports the network library: ${program}")
endif()
if(NOT module)
    message(FATAL_ERROR "the TCP module does not import the network library either, so this "
        "check looks for the wrong name")
endif()
