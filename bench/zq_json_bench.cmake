find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(zq_json_bench PRIVATE nlohmann_json::nlohmann_json)
