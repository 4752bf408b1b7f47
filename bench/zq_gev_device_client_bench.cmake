# gige_vision_client brings core_linux whole already: link it alone, with the emulator.
set_property(TARGET zq_gev_device_client_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,gige_vision_client>" emulator benchmark::benchmark)
