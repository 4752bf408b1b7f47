# The sensor's table download against the emulated sensor: its GVSP file stream and the
# file-access registers. The api component brings the runtime whole already.
set_property(TARGET zq_calibration_download_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" emulator benchmark::benchmark)
target_include_directories(zq_calibration_download_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/components/api/api/source)
