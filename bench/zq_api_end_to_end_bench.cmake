# The library against the emulated sensor in-process, through the C interface; the stream
# receiver's counters come from its internal header. api brings core_linux whole already.
set_property(TARGET zq_api_end_to_end_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" emulator benchmark::benchmark)
target_include_directories(zq_api_end_to_end_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/api/api/source
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/source)
