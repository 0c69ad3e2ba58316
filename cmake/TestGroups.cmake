# Writes the CTest entries of a test binary, one process per test file: the
# suites a file holds run in one process (a suite belongs to the file of its
# first test). The tests of the files in ALONE run one process each. Run after
# the binary is linked:
#
#   cmake -DTEST_EXECUTABLE= -DTEST_SOURCE_DIR= -DOUTPUT= -DWORKING_DIRECTORY=
#         [-DCOMPILE_DIR=] [-DALONE=a_test.cpp,b/c_test.cpp]
#         [-DPROPERTIES=NAME,VALUE,...] -P
#
# The binary lists its tests as "FILE<TAB>SUITE<TAB>TEST" lines when run with
# --kestro_list_test_files. An entry is named after its file without the
# extension ("kernel/scheduler_test"), or after its test in ALONE; a failing
# case is named in the entry's output. A file named relative to the folder the
# compiler ran in (COMPILE_DIR: a compiler cache may hand the compiler relative
# paths) is taken from there. Each entry's COST is its number of
# tests, so that CTest starts the long ones first.

cmake_minimum_required(VERSION 3.25)

foreach(var TEST_EXECUTABLE TEST_SOURCE_DIR OUTPUT WORKING_DIRECTORY)
  if(NOT ${var})
    message(FATAL_ERROR "TestGroups: ${var} is required")
  endif()
endforeach()
string(REPLACE "," ";" ALONE "${ALONE}")
string(REPLACE "," ";" PROPERTIES "${PROPERTIES}")

execute_process(COMMAND ${TEST_EXECUTABLE} --kestro_list_test_files
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "TestGroups: ${TEST_EXECUTABLE} could not list its tests (${rc}):\n${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(groups "")
set(alone_tests "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${line}")
  list(LENGTH fields n)
  if(NOT n EQUAL 3)
    message(FATAL_ERROR "TestGroups: unexpected line from ${TEST_EXECUTABLE}: ${line}")
  endif()
  list(GET fields 0 source)
  list(GET fields 1 suite)
  list(GET fields 2 test)
  if(COMPILE_DIR AND NOT IS_ABSOLUTE "${source}")
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${COMPILE_DIR} NORMALIZE)
  endif()
  cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${TEST_SOURCE_DIR} OUTPUT_VARIABLE relative)
  string(MAKE_C_IDENTIFIER "${suite}" suite_key)
  if(relative IN_LIST ALONE)
    # A disabled test is left out as the framework leaves it out.
    if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND alone_tests "${suite}.${test}")
      list(APPEND alone_in_${suite_key} "${suite}.${test}")
    endif()
    continue()
  endif()
  if(NOT DEFINED group_of_${suite_key})
    string(REGEX REPLACE "\\.[^./]*$" "" group "${relative}")
    string(MAKE_C_IDENTIFIER "${group}" group_key)
    set(group_of_${suite_key} ${group_key})
    if(NOT DEFINED name_of_${group_key})
      set(name_of_${group_key} "${group}")
      set(count_of_${group_key} 0)
      list(APPEND groups ${group_key})
    endif()
    list(APPEND suites_of_${group_key} "${suite}")
  endif()
  set(group_key ${group_of_${suite_key}})
  math(EXPR count_of_${group_key} "${count_of_${group_key}} + 1")
endforeach()

set(content "# Written by TestGroups.cmake from ${TEST_EXECUTABLE}; do not edit.\n")
macro(add_entry name filter cost)
  string(APPEND content "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] COST ${cost}")
  foreach(item IN LISTS PROPERTIES)
    string(APPEND content " [==[${item}]==]")
  endforeach()
  string(APPEND content ")\n")
endmacro()

foreach(group_key IN LISTS groups)
  set(filter "")
  set(excluded "")
  foreach(suite IN LISTS suites_of_${group_key})
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    list(APPEND filter "${suite}.*")
    list(APPEND excluded ${alone_in_${suite_key}})
  endforeach()
  list(JOIN filter ":" filter)
  if(excluded)
    list(JOIN excluded ":" excluded)
    string(APPEND filter "-${excluded}")
  endif()
  add_entry("${name_of_${group_key}}" "${filter}" ${count_of_${group_key}})
endforeach()
foreach(test IN LISTS alone_tests)
  add_entry("${test}" "${test}" 1)
endforeach()

file(WRITE ${OUTPUT}.new "${content}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
