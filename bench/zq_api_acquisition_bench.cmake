# The sensor's data processing against the emulated sensor in-process. api brings core_linux
# whole already; the emulator links it too, as the api tests do.
set_property(TARGET zq_api_acquisition_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" emulator benchmark::benchmark)
target_include_directories(zq_api_acquisition_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/api/api/source ${CMAKE_SOURCE_DIR}/components/api/api/tests
  ${CMAKE_SOURCE_DIR}/test_support/include)
