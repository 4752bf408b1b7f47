# Measured beside Aravis's GenICam parser.
include(${CMAKE_CURRENT_LIST_DIR}/zq_genicam_aravis.cmake)
zq_genicam_aravis_bench(zq_genicam_description_bench)
