# The library as a host sees it, with the emulated sensor in-process.
set_property(TARGET zq_api_connect_bench PROPERTY LINK_LIBRARIES Korvane_api
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,emulator>" benchmark::benchmark)
# Aravis beside ours (libaravis-dev; bench only, never in the library).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQ_BENCH_CONNECT_GLIB REQUIRED IMPORTED_TARGET gobject-2.0 gio-2.0)
find_library(ZQ_BENCH_CONNECT_ARAVIS NAMES aravis-0.8 REQUIRED)
target_include_directories(zq_api_connect_bench PRIVATE /usr/include/aravis-0.8)
target_link_libraries(zq_api_connect_bench PRIVATE ${ZQ_BENCH_CONNECT_ARAVIS}
  PkgConfig::ZQ_BENCH_CONNECT_GLIB)
