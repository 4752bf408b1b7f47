# i386 with Debian's cross tool chain (g++-i686-linux-gnu). Debian's multilib packages conflict
# with every cross compiler, so the i386 build uses one too, beside the armhf one. The test
# programs run natively where the kernel executes 32-bit code, else under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZQ_M32 ON CACHE BOOL "" FORCE)
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/probe-i386 RESULT_VARIABLE zq_i386_native
                OUTPUT_QUIET ERROR_QUIET)
if(NOT zq_i386_native EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386;-L;/usr/i686-linux-gnu)
endif()
