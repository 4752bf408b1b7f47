# emulator brings core_linux whole already: link it alone.
set_property(TARGET zq_emulator_stream_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,emulator>" benchmark::benchmark)
