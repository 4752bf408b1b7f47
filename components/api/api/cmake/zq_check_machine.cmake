# The library is an ELF shared object of the expected class and machine (and, for armhf,
# of the hard-float ABI).
execute_process(COMMAND ${FILE} -L ${LIBRARY} OUTPUT_VARIABLE description)
string(FIND "${description}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${LIBRARY}: expected \"${EXPECTED}\", file says: ${description}")
endif()
if(HARD_FLOAT)
  execute_process(COMMAND ${READELF} -h ${LIBRARY} OUTPUT_VARIABLE header)
  if(NOT header MATCHES "hard-float ABI")
    message(FATAL_ERROR "${LIBRARY}: not the hard-float ABI:\n${header}")
  endif()
endif()
message(STATUS "${description}")
