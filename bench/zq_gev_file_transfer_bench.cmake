# The sensor's LUT against the emulated sensor: file-access registers and the
# GVSP file stream. gige_vision_client brings core_linux whole already.
set_property(TARGET zq_gev_file_transfer_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,gige_vision_client>" emulator benchmark::benchmark)
target_include_directories(zq_gev_file_transfer_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/source
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/tests)
