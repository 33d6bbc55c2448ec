# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the source tree into a .tar.xz with git archive, all in one folder:
#   cmake -DGIT=git -DXZ=xz -DSOURCE_DIR=tree -DPREFIX=folder -DARCHIVE=file.tar.xz
#         -P SourceArchive.cmake
# What is packed is the tree as committed, with the changes to its files that are not
# committed yet (git stash create makes a commit of them and leaves the tree as it is); files
# Git does not track stay out. The archive is replaced only when it changes.

cmake_minimum_required(VERSION 3.21)

execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} stash create
    OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "git stash create failed in ${SOURCE_DIR}")
endif()
if(tree STREQUAL "")
    set(tree HEAD)
endif()
execute_process(
    COMMAND ${GIT} -C ${SOURCE_DIR} archive --format=tar --prefix=${PREFIX}/ ${tree}
    COMMAND ${XZ} -T1 -6 -c
    OUTPUT_FILE ${ARCHIVE}.part
    RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
    file(REMOVE ${ARCHIVE}.part)
    message(FATAL_ERROR "could not pack ${SOURCE_DIR} into ${ARCHIVE}")
endif()
file(COPY_FILE ${ARCHIVE}.part ${ARCHIVE} ONLY_IF_DIFFERENT)
file(REMOVE ${ARCHIVE}.part)
