# The table look-up and the height-map rasteriser beside plain loops a user would write. The
# conversion is in the api component, which brings the runtime whole already.
set_property(TARGET zq_height_map_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" benchmark::benchmark)
target_include_directories(zq_height_map_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/components/api/api/source ${PROJECT_SOURCE_DIR}/components/api/api/tests)
