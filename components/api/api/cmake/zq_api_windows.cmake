# Korvane_api-x64.dll: the components linked whole, libstdc++, libgcc and winpthread linked
# statically (the toolchain's -static), so that it needs nothing but the system's own DLLs.
# Exported are the functions the header marks (ZQ_API_EXPORT is dllexport while the library is
# built), and nothing else.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/zq_api_library.cpp
     CONTENT "// The library's code comes from the components linked whole.\n")
add_library(Korvane_api SHARED ${CMAKE_CURRENT_BINARY_DIR}/zq_api_library.cpp)
add_library(Korvane::Korvane_api ALIAS Korvane_api)
zq_link_whole(Korvane_api PRIVATE api)
target_include_directories(Korvane_api INTERFACE
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# Without marked symbols the linker would export every one: never.
target_link_options(Korvane_api PRIVATE -Wl,--no-undefined -Wl,--exclude-all-symbols)
set_target_properties(Korvane_api PROPERTIES
  OUTPUT_NAME Korvane_api-x64
  PREFIX ""
  PUBLIC_HEADER ${CMAKE_CURRENT_SOURCE_DIR}/include/zq_api.h)
install(TARGETS Korvane_api
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(ZQ_BUILD_TESTS)
  # The DLL's import and export tables, as x86_64-w64-mingw32-objdump shows them.
  find_program(ZQ_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  add_test(NAME WindowsLibrary.ImportsOnlySystemDllsAndExportsItsInterface
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZQ_MINGW_OBJDUMP} -DLIBRARY=$<TARGET_FILE:Korvane_api>
            -DEXPECTED=${PROJECT_SOURCE_DIR}/engine/core/windows/cmake/zq_dll_exports.txt
            -P ${PROJECT_SOURCE_DIR}/engine/core/windows/cmake/zq_check_dll_tables.cmake)
  set_tests_properties(WindowsLibrary.ImportsOnlySystemDllsAndExportsItsInterface PROPERTIES
    LABELS core_windows)
endif()

if(ZQ_BUILD_TESTS)
  # C99 hosts built with mingw against the DLL (its import library) and run under wine; the DLL
  # lies beside them, where Windows looks first. -static (the toolchain's) puts winpthread into
  # each host.
  add_executable(zq_api_c_host tests/c_host/zq_api_c_host.c)
  set_target_properties(zq_api_c_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                 C_EXTENSIONS OFF)
  target_compile_options(zq_api_c_host PRIVATE -Wall -Werror)
  target_link_libraries(zq_api_c_host PRIVATE Korvane_api Threads::Threads)
  add_test(NAME ApiCHost.InitialisesReportsAndExits COMMAND zq_api_c_host)
  set_tests_properties(ApiCHost.InitialisesReportsAndExits PROPERTIES LABELS api TIMEOUT 60)

  # The README's example as it stands there: built, run, and its lines printed (a status message,
  # then the version).
  set(zq_readme ${PROJECT_SOURCE_DIR}/README.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zq_readme})
  file(READ ${zq_readme} zq_readme_text)
  string(REGEX MATCH "```c\n([^`]*)```" zq_readme_example "${zq_readme_text}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${zq_readme} has no C example")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/readme_host/host.c CONTENT "${CMAKE_MATCH_1}"
       @ONLY)
  add_executable(zq_api_readme_host ${CMAKE_CURRENT_BINARY_DIR}/readme_host/host.c)
  set_target_properties(zq_api_readme_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                      C_EXTENSIONS OFF)
  target_compile_options(zq_api_readme_host PRIVATE -Wall -Werror)
  target_link_libraries(zq_api_readme_host PRIVATE Korvane_api Threads::Threads)
  add_test(NAME ApiWindowsHost.TheReadmeExamplePrintsItsLines COMMAND zq_api_readme_host)
  set_tests_properties(ApiWindowsHost.TheReadmeExamplePrintsItsLines PROPERTIES
    LABELS api TIMEOUT 60
    PASS_REGULAR_EXPRESSION "[^\n]+\nKorvane API ${PROJECT_VERSION}\n")
endif()

if(ZQ_BUILD_TESTS)
  # The sensor package's assignments through the DLL's exports, and the export only the lookup
  # by name offers (a C++ host; outside tests/, whose files the Linux test program takes).
  add_executable(zq_api_msr_package_host windows_hosts/zq_api_msr_package_host.cpp)
  target_compile_options(zq_api_msr_package_host PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(zq_api_msr_package_host PRIVATE Korvane_api)
  add_test(NAME ApiWindowsHost.PackageAssignmentsAndTheLookupOnlyExport
           COMMAND zq_api_msr_package_host)
  set_tests_properties(ApiWindowsHost.PackageAssignmentsAndTheLookupOnlyExport PROPERTIES
                       LABELS api TIMEOUT 60)
endif()

if(ZQ_BUILD_TESTS)
  # The examples built for Windows, meeting the Linux emulated sensor under wine. The emulator is
  # a Linux program: ZQ_LINUX_ORVO_EMULATOR names one (scripts/test gives the asan build's).
  foreach(example discover geometry capture)
    add_executable(korvane-${example} ${PROJECT_SOURCE_DIR}/examples/korvane_${example}.c)
    set_target_properties(korvane-${example} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                        C_EXTENSIONS OFF)
    target_compile_definitions(korvane-${example} PRIVATE _POSIX_C_SOURCE=200809L)
    target_compile_options(korvane-${example} PRIVATE -Wall -Wextra -Werror)
    target_link_libraries(korvane-${example} PRIVATE Korvane_api Threads::Threads)
  endforeach()
  set(ZQ_LINUX_ORVO_EMULATOR "" CACHE FILEPATH
      "A Linux orvo-emulator that the Windows hosts meet under wine (empty: that test is not made)")
  if(ZQ_LINUX_ORVO_EMULATOR)
    add_test(NAME ApiWindowsHost.FindsConnectsAndStreamsFromTheLinuxEmulatedSensor
      COMMAND ${CMAKE_COMMAND} -E env ZQ_ORVO_EMULATOR=${ZQ_LINUX_ORVO_EMULATOR}
              ${PROJECT_SOURCE_DIR}/scripts/try --sensors 2 --
              ${CMAKE_CURRENT_SOURCE_DIR}/cmake/zq_windows_hosts_meet_the_emulator.sh
              ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(ApiWindowsHost.FindsConnectsAndStreamsFromTheLinuxEmulatedSensor
      PROPERTIES LABELS api TIMEOUT 300 PASS_REGULAR_EXPRESSION
      "2 sensor\\(s\\) answering.*size 2048 x 1024.*profiles: 1000 of 1000 profiles of 2048 points")
  endif()
endif()
