# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the Windows program into a zip that runs from any folder:
#   cmake -DPROGRAM=exe -DPLUGINS=subfolder/plugin.dll;... -DDLL_DIRS=dir;...
#         -DDOCS=file|name;... -DFOLDER=name -DOBJDUMP=... -DSTRIP=... -DSTAGE=folder
#         -DZIP=file -P PackageZip.cmake
# The zip holds one folder, FOLDER, so that "Extract here" makes one folder rather than
# scattering a dozen files; the installer installs what STAGE/FOLDER holds. The DLLs are those
# the program and the plugins import, followed import by import, that are found in DLL_DIRS;
# the rest (kernel32, user32, ...) come with Windows. DOCS are the licences and the README,
# each copied under the name after its "|", which may name a subfolder.

cmake_minimum_required(VERSION 3.21)

# The DLLs a PE file imports, as written in its import table.
function(imports_of file out)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
    list(TRANSFORM lines REPLACE "DLL Name: " "")
    set(${out} ${lines} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${STAGE})
set(top ${STAGE})
set(STAGE ${top}/${FOLDER})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${PROGRAM} DESTINATION ${STAGE})
foreach(entry IN LISTS DOCS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 name)
    cmake_path(GET name PARENT_PATH subfolder)
    file(MAKE_DIRECTORY ${STAGE}/${subfolder})
    file(COPY_FILE ${source} ${STAGE}/${name})
endforeach()
set(pending ${PROGRAM})
foreach(entry IN LISTS PLUGINS)
    string(REGEX MATCH "^[^/]+" subfolder "${entry}")
    string(REGEX REPLACE "^[^/]+/" "" plugin "${entry}")
    file(COPY ${plugin} DESTINATION ${STAGE}/${subfolder})
    list(APPEND pending ${plugin})
endforeach()

set(bundled)
while(pending)
    list(POP_FRONT pending file)
    imports_of(${file} imports)
    foreach(dll IN LISTS imports)
        string(TOLOWER "${dll}" key)
        if(key IN_LIST bundled)
            continue()
        endif()
        foreach(dir IN LISTS DLL_DIRS)
            if(EXISTS ${dir}/${dll})
                file(COPY ${dir}/${dll} DESTINATION ${STAGE})
                list(APPEND bundled ${key})
                list(APPEND pending ${dir}/${dll})
                break()
            endif()
        endforeach()
    endforeach()
endwhile()

file(GLOB_RECURSE binaries ${STAGE}/*.exe ${STAGE}/*.dll)
execute_process(COMMAND ${STRIP} --strip-unneeded ${binaries} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed")
endif()

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${FOLDER}
    WORKING_DIRECTORY ${top} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not write ${ZIP}")
endif()
