# The profile operators beside OpenCV's filters and the tests' plain references (OpenCV in the
# benchmark only, never in the library). api brings core_linux whole already: link it alone.
find_package(OpenCV REQUIRED COMPONENTS core imgproc ximgproc)
set_property(TARGET zq_profile_operators_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" benchmark::benchmark ${OpenCV_LIBS})
target_include_directories(zq_profile_operators_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/components/api/api/source ${CMAKE_SOURCE_DIR}/components/api/api/tests)
target_include_directories(zq_profile_operators_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
