# The candidate chain beside a plain strongest-candidate loop. The conversion is in the api
# component, which brings the algorithmics and the runtime whole already.
set_property(TARGET zq_candidates_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" benchmark::benchmark)
target_include_directories(zq_candidates_bench PRIVATE ${PROJECT_SOURCE_DIR}/components/api/api/source)
