# The scatter series of the demonstrator's view models (Qt Data Visualization, OpenCV).
set_property(TARGET zq_demonstrator_scatter_series_bench PROPERTY LINK_LIBRARIES
  demonstrator_viewmodels benchmark::benchmark)
