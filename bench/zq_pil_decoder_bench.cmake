# The decoder is in the api component, which brings the runtime whole already.
set_property(TARGET zq_pil_decoder_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" benchmark::benchmark)
target_include_directories(zq_pil_decoder_bench PRIVATE ${PROJECT_SOURCE_DIR}/components/api/api/source)
