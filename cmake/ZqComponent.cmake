# One static library per component folder; dependents link it whole so that
# load-time registration (classes, enums, settings) is never dropped.

function(zq_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zq_link_whole(<target> <PUBLIC|PRIVATE> <component>...)
function(zq_link_whole target scope)
  foreach(dep IN LISTS ARGN)
    target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
  endforeach()
endfunction()

# zq_component(<name> [DEPENDS <component>...] [LIBS <system libs>...] [RESOURCE_LOCK <name>]
#              [SERIAL_TESTS <gtest pattern>] [UNITY_ALONE <test file>...]
#              [WINDOWS_TESTS <test file>...])
# RESOURCE_LOCK: ctest never runs two tests holding the same lock at once.
# SERIAL_TESTS: tests that run alone (real-time exchanges with outside programs, which a
# loaded machine starves).
# UNITY_ALONE: files (relative to the component folder) compiled on their own when
# ZQ_UNITY_BATCH or ZQ_TEST_UNITY_BATCH joins the others: their file-local names clash with
# another file's.
# WINDOWS_TESTS: the test files (relative to the component folder) that the Windows build runs,
# when not all of them: the others need Linux peers (child processes, namespaces, raw sockets).
# Sources: source/**.cpp; public headers: include/; tests: tests/*.cpp.
set(ZQ_WINDOWS_TESTED_COMPONENTS core_base core_concurrency core_log core_windows gige_vision_base
                                  gige_vision_client
                                  algorithmics)
# Tests whose suite or name contains "Concurrency" also carry the label
# "concurrency" instead of the component name (the ThreadSanitizer run can
# be limited to them).
function(zq_component name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;SERIAL_TESTS"
                        "DEPENDS;LIBS;TEST_LIBS;UNITY_ALONE;WINDOWS_TESTS" ${ARGN})
  # Components name the Linux platform; the Windows build links its own in that place.
  if(WIN32)
    list(TRANSFORM ARG_DEPENDS REPLACE "^core_linux$" core_windows)
    list(TRANSFORM ARG_TEST_LIBS REPLACE "^core_linux$" core_windows)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/source/*.c)
  add_library(${name} STATIC ${sources})
  set_property(GLOBAL APPEND PROPERTY ZQ_COMPONENT_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source)
  zq_link_whole(${name} PUBLIC ${ARG_DEPENDS})
  target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_LIBS})
  zq_warnings(${name})
  list(TRANSFORM ARG_UNITY_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_source_files_properties(${ARG_UNITY_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # Files compiled together: the headers and templates they share are parsed, instantiated and
  # generated once per batch instead of once per file.
  if(ZQ_UNITY_BATCH)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
  endif()

  # The Windows build runs the tests of the components that its platform serves so far.
  set(tests_here ${ZQ_BUILD_TESTS})
  if(WIN32 AND NOT name IN_LIST ZQ_WINDOWS_TESTED_COMPONENTS)
    set(tests_here OFF)
  endif()
  if(tests_here)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(WIN32 AND ARG_WINDOWS_TESTS)
      list(TRANSFORM ARG_WINDOWS_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/
           OUTPUT_VARIABLE test_sources)
    endif()
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      zq_link_whole(${name}_tests PRIVATE ${name})
      target_link_libraries(${name}_tests PRIVATE zq_test_support GTest::gmock ${ARG_TEST_LIBS})
      zq_warnings(${name}_tests)
      # Test code needs no optimisation: unoptimised it compiles in a third of the time, and
      # the product libraries it drives keep the configuration's flags.
      target_compile_options(${name}_tests PRIVATE ${ZQ_TEST_COMPILE_OPTIONS})
      # Tests that the emulator cannot host skip themselves (zq_test/zq_test_process.h).
      if(CMAKE_CROSSCOMPILING_EMULATOR)
        target_compile_definitions(${name}_tests PRIVATE ZQ_TEST_UNDER_EMULATOR=1)
      endif()
      # Every test file parses the gtest and gmock headers: once per program instead.
      if(ZQ_TEST_PCH)
        target_precompile_headers(${name}_tests PRIVATE <gmock/gmock.h>)
      endif()
      if(ZQ_TEST_UNITY_BATCH)
        set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON
                              UNITY_BUILD_BATCH_SIZE ${ZQ_TEST_UNITY_BATCH})
      endif()
      # Each test program runs in a network namespace of its own (test_support's main), so
      # that suites binding the same fixed addresses run side by side. A lock remains for
      # what the programs really share.
      set(lock_property)
      if(ARG_RESOURCE_LOCK)
        set(lock_property RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
      endif()
      set(serial_exclusion)
      set(concurrency_filter "*Concurrency*")
      if(ARG_SERIAL_TESTS)
        set(serial_exclusion ":${ARG_SERIAL_TESTS}")
        set(concurrency_filter "*Concurrency*-${ARG_SERIAL_TESTS}")
        zq_gtest_group(${name}_tests "${ARG_SERIAL_TESTS}" .serial
                       LABELS "${name}" TIMEOUT 300 RUN_SERIAL TRUE)
      endif()
      zq_gtest_group(${name}_tests "${concurrency_filter}" .concurrency
                     LABELS concurrency TIMEOUT 300 ${lock_property})
      zq_gtest_group(${name}_tests "-*Concurrency*${serial_exclusion}" .other
                     LABELS "${name}" TIMEOUT 300 ${lock_property})
    endif()
  endif()
endfunction()

# zq_gtest_group(<test target> <gtest filter> <suffix> <test properties>...): the tests of the
# program that match the filter, as one ctest entry per test (gtest_discover_tests) or, with
# ZQ_TEST_PER_SUITE, one per suite (cmake/ZqGtestSuites.cmake; <suffix> names a suite's entry
# in a second group). A suite's entry may run up to four times a test's time-out.
function(zq_gtest_group target filter suffix)
  set(properties ${ARGN})
  if(NOT ZQ_TEST_PER_SUITE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "${filter}"
                         PROPERTIES ${properties})
    return()
  endif()
  list(FIND properties TIMEOUT at)
  if(NOT at EQUAL -1)
    math(EXPR at "${at} + 1")
    list(GET properties ${at} seconds)
    math(EXPR seconds "${seconds} * 4")
    list(REMOVE_AT properties ${at})
    list(INSERT properties ${at} ${seconds})
  endif()
  set(quoted)
  foreach(item IN LISTS properties)
    string(APPEND quoted " [==[${item}]==]")
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}${suffix}" group)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${group}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(ZQ_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ZQ_SUITES_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
set(ZQ_SUITES_FILTER [==[${filter}]==])
set(ZQ_SUITES_SUFFIX [==[${suffix}]==])
set(ZQ_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZQ_SUITES_PROPERTIES${quoted})
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ZqGtestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# zq_test_program(<variable> <target>): the command line by which a test starts the program
# <target> as a process: the program itself, or a small script that runs it under the
# cross-compiling emulator (qemu-i386) when the kernel cannot execute it.
function(zq_test_program variable target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-run)
    # One script a program, however many tests start it.
    get_property(made GLOBAL PROPERTY ZQ_TEST_PROGRAM_SCRIPT_${target})
    if(made)
      set(${variable} ${script} PARENT_SCOPE)
      return()
    endif()
    set_property(GLOBAL PROPERTY ZQ_TEST_PROGRAM_SCRIPT_${target} ON)
    file(GENERATE OUTPUT ${script}
         CONTENT "#!/bin/sh\nexec ${runner} $<TARGET_FILE:${target}> \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${variable} ${script} PARENT_SCOPE)
  else()
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
