# gige_vision_client brings core_linux whole already: link it alone.
set_property(TARGET zq_gev_receiver_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,gige_vision_client>" benchmark::benchmark)
target_include_directories(zq_gev_receiver_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/source
  # The GVSP packet builder the receiver's tests share.
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_client/tests)
# The emulated sensor runs as its own process; its feature table gives the
# register of every feature the benchmark sets.
target_sources(zq_gev_receiver_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/emulator/source/zq_emulator_feature_table.cpp
  ${CMAKE_SOURCE_DIR}/emulator/source/zq_emulator_model.cpp)
target_include_directories(zq_gev_receiver_bench PRIVATE ${CMAKE_SOURCE_DIR}/emulator/include)
target_compile_definitions(zq_gev_receiver_bench PRIVATE ZQ_ORVO_EMULATOR="$<TARGET_FILE:orvo-emulator>")
add_dependencies(zq_gev_receiver_bench orvo-emulator)
