# data_processing_core brings core_linux whole already: link it alone.
set_property(TARGET zq_dpf_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,data_processing_core>" benchmark::benchmark)
