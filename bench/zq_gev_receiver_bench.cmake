# gige_vision_client brings core_linux whole already: link it alone.
set_property(TARGET zq_gev_receiver_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,gige_vision_client>" benchmark::benchmark)
target_include_directories(zq_gev_receiver_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/source)
