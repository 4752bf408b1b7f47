# Measured beside Aravis's GenICam node getters over its in-process fake device.
include(${CMAKE_CURRENT_LIST_DIR}/zq_genicam_aravis.cmake)
zq_genicam_aravis_bench(zq_genicam_nodes_bench)
