find_package(nlohmann_json 3 REQUIRED)
# The parameter set's own sources: the api component itself brings the platform a second time.
set(zq_api_dir ${CMAKE_SOURCE_DIR}/components/api/api)
target_sources(zq_parameter_set_bench PRIVATE
  ${zq_api_dir}/source/api_manager/sensor/zq_sensor.cpp
  ${zq_api_dir}/source/api_manager/sensor/zq_api_sensor_enums.cpp
  ${zq_api_dir}/source/api_manager/sensor/parameter_set/zq_api_sensor_parameters_base.cpp
  ${zq_api_dir}/source/api_manager/sensor/parameter_set/zq_api_sensor_parameters.cpp
  ${zq_api_dir}/source/api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.cpp
  ${zq_api_dir}/source/api_manager/sensor/parameter_set/zq_api_legacy_parameter_set.cpp)
target_include_directories(zq_parameter_set_bench PRIVATE
  ${zq_api_dir}/include ${zq_api_dir}/source ${zq_api_dir}/tests)
target_link_libraries(zq_parameter_set_bench PRIVATE nlohmann_json::nlohmann_json)
