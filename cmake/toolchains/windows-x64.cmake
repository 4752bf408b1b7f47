# 64-bit Windows: Debian's mingw-w64 with POSIX threads (std::thread and std::mutex over
# winpthread). libstdc++, libgcc and winpthread are linked statically, so the DLL and the test
# programs need nothing but the system's own DLLs. The tests run under wine (CI: inside the
# private network namespace, one wine prefix per run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# -static puts winpthread in statically too (it has no -static-libwinpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# zlib (libz-mingw-w64-dev) goes in whole too, not as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
# Test programs start under wine: the 64-bit loader itself, since /usr/bin/wine picks the
# 32-bit one whenever wine32 is installed too. scripts/test gives each run a wine prefix of its
# own (WINEPREFIX) and WINEDEBUG=-all.
find_program(ZQ_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZQ_WINE)
  find_program(ZQ_WINE NAMES wine64 wine)
endif()
if(ZQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZQ_WINE})
else()
  # Not installed yet (scripts/setup brings it): the build works, the tests say what is missing.
  set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
endif()
