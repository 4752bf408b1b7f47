# Run by ctest before the tests (a directory's TEST_INCLUDE_FILES): lists the tests of one
# program that match ZQ_SUITES_FILTER and adds one ctest entry per gtest suite, running
# exactly that suite's listed tests in one process. Starting a test process costs more than
# most tests (a network namespace, the sanitizer's start, qemu for the cross builds), so a
# process per suite instead of per test saves most of that without changing what runs.
#
# Set by the include file written by zq_gtest_suites():
#   ZQ_SUITES_PROGRAM   the test program
#   ZQ_SUITES_EMULATOR  the cross-compiling emulator (may be empty)
#   ZQ_SUITES_FILTER    gtest filter of this group
#   ZQ_SUITES_SUFFIX    appended to entry names when a suite is split across groups
#   ZQ_SUITES_DIR       working directory of the tests
#   ZQ_SUITES_PROPERTIES  test properties (name/value list)

if(NOT EXISTS "${ZQ_SUITES_PROGRAM}")
  add_test("${ZQ_SUITES_PROGRAM}_NOT_BUILT" "${ZQ_SUITES_PROGRAM}")
  return()
endif()

execute_process(
  COMMAND ${ZQ_SUITES_EMULATOR} "${ZQ_SUITES_PROGRAM}" --gtest_list_tests
          "--gtest_filter=${ZQ_SUITES_FILTER}"
  WORKING_DIRECTORY "${ZQ_SUITES_DIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${ZQ_SUITES_PROGRAM} failed (${listing_result}):\n"
                      "${listing}${listing_errors}")
endif()

# gtest lists "Suite." then "  Test" lines; parameter comments follow a '#'. Windows programs
# end their lines in CR LF.
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  (.+)$")
    if(suite)
      list(APPEND "zq_suite_tests_${suite}" "${suite}.${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("zq_suite_tests_${suite}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  set(entry "${suite}")
  # A suite split across groups keeps one name per group (the variable lives in the
  # directory's scope, shared by the include files of its groups).
  list(FIND zq_suites_added "${suite}" seen)
  if(NOT seen EQUAL -1)
    set(entry "${suite}${ZQ_SUITES_SUFFIX}")
  endif()
  list(APPEND zq_suites_added "${suite}")
  list(JOIN "zq_suite_tests_${suite}" ":" tests)
  add_test("${entry}" ${ZQ_SUITES_EMULATOR} "${ZQ_SUITES_PROGRAM}" "--gtest_filter=${tests}")
  set_tests_properties("${entry}" PROPERTIES WORKING_DIRECTORY "${ZQ_SUITES_DIR}"
                                             ${ZQ_SUITES_PROPERTIES})
endforeach()
