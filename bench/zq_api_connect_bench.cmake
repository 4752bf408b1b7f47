# The library as a host sees it, with the emulated sensor in-process.
set_property(TARGET zq_api_connect_bench PROPERTY LINK_LIBRARIES Korvane_api
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,emulator>" benchmark::benchmark)
