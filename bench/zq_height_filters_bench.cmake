# The host filters beside OpenCV's box filter and median blur on the same 16-bit images.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
zq_link_whole(zq_height_filters_bench PRIVATE filters)
target_link_libraries(zq_height_filters_bench PRIVATE opencv_core opencv_imgproc)
target_include_directories(zq_height_filters_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
