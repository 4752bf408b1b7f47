# Installs BUILD_DIR into WORK_DIR/prefix, builds the host project HOST_DIR against it with
# find_package and runs the host (under EMULATOR when one is set): the installed header,
# library and package config suffice.
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run(${EMULATOR} ${WORK_DIR}/host/host)
if(NOT output MATCHES "Korvane API 6\\.0\\.13\\.15")
  message(FATAL_ERROR "unexpected output of the host:\n${output}")
endif()
