# Measured beside Aravis's GenICam node getters over its in-process fake device
# (libaravis-dev; bench only, never in the library). Its pkg-config file names
# libusb, which the headers do not need.
# genicam_client brings core_linux whole already; a second copy would clash.
get_target_property(zq_bench_libs zq_genicam_nodes_bench LINK_LIBRARIES)
list(FILTER zq_bench_libs EXCLUDE REGEX "WHOLE_ARCHIVE,core_linux")
set_property(TARGET zq_genicam_nodes_bench PROPERTY LINK_LIBRARIES ${zq_bench_libs})
zq_link_whole(zq_genicam_nodes_bench PRIVATE genicam_client)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQ_BENCH_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0 gio-2.0)
find_library(ZQ_BENCH_ARAVIS NAMES aravis-0.8 REQUIRED)
target_include_directories(zq_genicam_nodes_bench PRIVATE /usr/include/aravis-0.8)
target_link_libraries(zq_genicam_nodes_bench PRIVATE ${ZQ_BENCH_ARAVIS} PkgConfig::ZQ_BENCH_GOBJECT)
