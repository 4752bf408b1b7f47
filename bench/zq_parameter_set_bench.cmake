find_package(nlohmann_json 3 REQUIRED)
zq_link_whole(zq_parameter_set_bench PRIVATE api)
target_include_directories(zq_parameter_set_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/api/api/source ${CMAKE_SOURCE_DIR}/components/api/api/tests)
target_link_libraries(zq_parameter_set_bench PRIVATE nlohmann_json::nlohmann_json)
