# Run by CTest through zorvik_test_groups(): lists the cases of ZORVIK_GROUP_PROGRAM and writes
# ZORVIK_GROUP_FILE, which adds one test per group of at most ZORVIK_GROUP_SIZE cases of a suite
# (run alone when ZORVIK_GROUP_SERIAL is true).
execute_process(
  COMMAND "${ZORVIK_GROUP_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${ZORVIK_GROUP_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # A program that cannot list its cases is one failing test, not a silently empty suite.
  get_filename_component(name "${ZORVIK_GROUP_PROGRAM}" NAME)
  file(WRITE "${ZORVIK_GROUP_FILE}"
    "add_test([==[${name} (cannot list its tests)]==] [==[${ZORVIK_GROUP_PROGRAM}]==] --gtest_list_tests)\n")
  return()
endif()

# Suites in the order the program lists them, each with its cases.
set(suites)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(cases_${key})
  elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
    list(APPEND cases_${key} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${ZORVIK_GROUP_RESULTS}")
get_filename_component(program "${ZORVIK_GROUP_PROGRAM}" NAME)
set(content "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH cases_${key} count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR groups "(${count} + ${ZORVIK_GROUP_SIZE} - 1) / ${ZORVIK_GROUP_SIZE}")
  math(EXPR last "${groups} - 1")
  foreach(group RANGE ${last})
    math(EXPR first "${group} * ${ZORVIK_GROUP_SIZE}")
    list(SUBLIST cases_${key} ${first} ${ZORVIK_GROUP_SIZE} cases)
    list(JOIN cases ":" filter)
    if(groups EQUAL 1)
      set(name "${suite}")
      set(report "${program}-${key}")
    else()
      math(EXPR number "${group} + 1")
      set(name "${suite} [${number}/${groups}]")
      set(report "${program}-${key}-${number}")
    endif()
    string(APPEND content
      "add_test([==[${name}]==] [==[${ZORVIK_GROUP_PROGRAM}]==] [==[--gtest_filter=${filter}]==]"
      " [==[--gtest_output=xml:${ZORVIK_GROUP_RESULTS}/${report}.xml]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ZORVIK_GROUP_DIR}]==]"
      " TIMEOUT 1800 RUN_SERIAL ${ZORVIK_GROUP_SERIAL} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endforeach()
endforeach()
file(WRITE "${ZORVIK_GROUP_FILE}" "${content}")
