# Smoothing through the C interface beside a guided filter from OpenCV box filters. The api
# component brings the runtime whole already.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
set_property(TARGET zq_height_smoothing_bench PROPERTY LINK_LIBRARIES
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,api>" benchmark::benchmark opencv_core opencv_imgproc)
target_include_directories(zq_height_smoothing_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
