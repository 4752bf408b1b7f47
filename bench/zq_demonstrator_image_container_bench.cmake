# The image container of the demonstrator's models (Qt, OpenCV) instead of the runtime.
set_property(TARGET zq_demonstrator_image_container_bench PROPERTY LINK_LIBRARIES
  demonstrator_models benchmark::benchmark)
