# One ctest test for each GoogleTest suite of a test executable, running that suite's
# cases in one process (--gtest_filter=Suite.*).
#
# A test per case started about 1,900 processes for the C++ suites, and each paid the
# start of its executable and of its pool of worker threads: under `ctest -j8` that was
# an eighth of the C++ suites' processor time. A failed suite's log still names
# each failed case and its failure lines (scripts/failure-digest.awk prints them); one
# case runs alone with `<executable> --gtest_filter=Suite.Case`.
#
# Included, this file defines qm_test_suites(); run with `cmake -P` after a build, it
# lists the suites of TEST_EXECUTABLE into SUITES_FILE, which ctest reads.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE status
    TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${listing}${listing_errors}")
  endif()
  # A suite's line is its name and a dot, maybe followed by a comment (typed and
  # parameterised suites); its cases follow, indented.
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${SUITES_FILE}" "set(suites [==[${suites}]==])\n")
  return()
endif()

set(QM_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# qm_test_suites(<target> [<property> <value> ...]): after each build of <target>,
# lists its suites; ctest then runs one test for each, with the properties given. A
# suite's name must be unique among all the test executables.
function(qm_test_suites target)
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  add_custom_command(
    TARGET ${target}
    POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>" "-DSUITES_FILE=${suites_file}" -P
            "${QM_TEST_SUITES_SCRIPT}"
    BYPRODUCTS "${suites_file}"
    VERBATIM)
  set(properties "")
  foreach(item IN LISTS ARGN)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  if(properties)
    set(properties "    set_tests_properties(\"\${suite}\" PROPERTIES${properties})\n")
  endif()
  # Until the target is built there are no suites to run, and a test says so by failing.
  file(
    GENERATE
    OUTPUT "${ctest_file}"
    CONTENT
      "if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  foreach(suite IN LISTS suites)
    add_test(\"\${suite}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\")
${properties}  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(
    DIRECTORY
    APPEND
    PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
