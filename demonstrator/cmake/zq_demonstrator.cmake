# zq_demonstrator_component(<name> [DEPENDS <target>...] [LIBS <libs>...])
# One static library per demonstrator folder: source/*.cpp and the headers of include/ (listed so
# that moc sees their Q_OBJECT classes), public headers under include/zq/<folder>/.
# Tests: each tests/zq_*_test.cpp is one QTest program and one ctest entry, run by the GUI
# harness (ZQ_DEMONSTRATOR_TEST_RUNNER) when it is set.
function(zq_demonstrator_component name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;TEST_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/source/*.h ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/source/*.qrc)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder whose classes are not written yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_LIBS})
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/source/*.h ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/source/*.qrc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS})
  zq_warnings(${name})
  # CI's unity batches: Qt's headers are parsed once per batch instead of once per file.
  if(ZQ_UNITY_BATCH GREATER 0)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
  endif()
  if(NOT ZQ_BUILD_TESTS)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/zq_*_test.cpp)
  foreach(test_source IN LISTS test_sources)
    get_filename_component(test_name ${test_source} NAME_WE)
    add_executable(${test_name} ${test_source})
    set_property(GLOBAL APPEND PROPERTY ZQ_DEMONSTRATOR_TEST_PROGRAMS ${test_name})
    target_include_directories(${test_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source
                                                    ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${test_name} PRIVATE ${name} demonstrator_test_support ${ARG_TEST_LIBS})
    # Unoptimised like the SDK's tests: they build in a fraction of the time.
    target_compile_options(${test_name} PRIVATE ${ZQ_TEST_COMPILE_OPTIONS})
    zq_warnings(${test_name})
    add_test(NAME Demonstrator.${test_name}
             COMMAND ${ZQ_DEMONSTRATOR_TEST_RUNNER} $<TARGET_FILE:${test_name}>)
    set_tests_properties(Demonstrator.${test_name} PROPERTIES LABELS demonstrator TIMEOUT 600)
  endforeach()
endfunction()
