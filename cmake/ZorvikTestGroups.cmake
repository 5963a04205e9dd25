# zorvik_test_groups(<target>): the target's GoogleTest cases as CTest tests of a few cases each.
#
# A sanitizer test program spends most of a second starting and checking for leaks at exit, and
# the window tests share one X server, window manager and Qt application per process; one
# process per case paid that 1,600 times a run. Cases are grouped by suite (at most
# ZORVIK_TEST_GROUP_SIZE of them a process, so a long suite still spreads over the cores), and
# a group is named after its suite, with "[k/n]" when the suite is split. Each group writes
# GoogleTest's XML report to test-results/ in the build tree, from which the test command counts
# cases passed, failed and skipped.
#
# The cases are listed when CTest starts, as gtest_discover_tests(... PRE_TEST) does, and the
# list is kept until the program is rebuilt.
set(ZORVIK_TEST_GROUP_SIZE 8 CACHE STRING "GoogleTest cases run by one test process")

# SERIAL: the groups run while no other test does. ALONE: one case a process.
function(zorvik_test_groups target)
  cmake_parse_arguments(ARG "SERIAL;ALONE" "" "" ${ARGN})
  set(size ${ZORVIK_TEST_GROUP_SIZE})
  if(ARG_ALONE)
    set(size 1)
  endif()
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(tests_file "${base}_groups.cmake")
  set(script "${PROJECT_SOURCE_DIR}/cmake/ZorvikTestGroupsList.cmake")
  file(GENERATE OUTPUT "${base}_groups_include.cmake" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${program}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
if(NOT EXISTS [==[${tests_file}]==] OR \"\${program}\" IS_NEWER_THAN [==[${tests_file}]==]
   OR [==[${script}]==] IS_NEWER_THAN [==[${tests_file}]==]
   OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN [==[${tests_file}]==])
  set(ZORVIK_GROUP_PROGRAM \"\${program}\")
  set(ZORVIK_GROUP_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  set(ZORVIK_GROUP_FILE [==[${tests_file}]==])
  set(ZORVIK_GROUP_RESULTS [==[${CMAKE_BINARY_DIR}/test-results]==])
  set(ZORVIK_GROUP_SIZE ${size})
  set(ZORVIK_GROUP_SERIAL ${serial})
  include([==[${script}]==])
endif()
include([==[${tests_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_groups_include.cmake")
  # The cases are also listed as soon as the program links, while the build still compiles other
  # programs: listed when CTest starts, the test programs of a clean tree took half a minute one
  # after another before the first test ran. CTest then finds the list fresh.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DZORVIK_GROUP_PROGRAM=$<TARGET_FILE:${target}>
      -DZORVIK_GROUP_DIR=${CMAKE_CURRENT_BINARY_DIR} -DZORVIK_GROUP_FILE=${tests_file}
      -DZORVIK_GROUP_RESULTS=${CMAKE_BINARY_DIR}/test-results -DZORVIK_GROUP_SIZE=${size}
      -DZORVIK_GROUP_SERIAL=${serial} -P ${script}
    VERBATIM)
endfunction()
