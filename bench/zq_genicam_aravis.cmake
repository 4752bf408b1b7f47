# What a GenICam benchmark measured beside Aravis needs (libaravis-dev; bench
# only, never in the library). Its pkg-config file names libusb, which the
# headers do not need. genicam_client brings core_linux whole already; a
# second copy would clash.
function(zq_genicam_aravis_bench target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  list(FILTER libs EXCLUDE REGEX "WHOLE_ARCHIVE,core_linux")
  set_property(TARGET ${target} PROPERTY LINK_LIBRARIES ${libs})
  zq_link_whole(${target} PRIVATE genicam_client)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZQ_BENCH_GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0 gio-2.0)
  find_library(ZQ_BENCH_ARAVIS NAMES aravis-0.8 REQUIRED)
  target_include_directories(${target} PRIVATE /usr/include/aravis-0.8)
  target_link_libraries(${target} PRIVATE ${ZQ_BENCH_ARAVIS} PkgConfig::ZQ_BENCH_GOBJECT)
endfunction()
