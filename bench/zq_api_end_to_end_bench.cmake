# The library against the emulated sensor in-process, through the C interface; the stream
# receiver's counters come from its internal header. api brings core_linux whole already.
set_property(TARGET zq_api_end_to_end_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" emulator benchmark::benchmark)
target_include_directories(zq_api_end_to_end_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/api/api/source
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/source)
# Aravis beside ours (libaravis-dev; bench only, never in the library).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQ_BENCH_E2E_GLIB REQUIRED IMPORTED_TARGET gobject-2.0 gio-2.0)
find_library(ZQ_BENCH_E2E_ARAVIS NAMES aravis-0.8 REQUIRED)
target_include_directories(zq_api_end_to_end_bench PRIVATE /usr/include/aravis-0.8)
target_link_libraries(zq_api_end_to_end_bench PRIVATE ${ZQ_BENCH_E2E_ARAVIS}
  PkgConfig::ZQ_BENCH_E2E_GLIB)
