zq_link_whole(zq_gev_control_channel_bench PRIVATE gige_vision_base)
target_sources(zq_gev_control_channel_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_base/tests/zq_scripted_udp_peer.cpp
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_base/tests/zq_gvcp_test_device.cpp
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_base/tests/zq_fake_camera.cpp)
target_include_directories(zq_gev_control_channel_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/gige_vision/gige_vision_base/tests)
