# spdlog's async logger is the comparison in the logging benchmark.
find_package(spdlog QUIET)
if(spdlog_FOUND)
  target_link_libraries(zq_log_bench PRIVATE spdlog::spdlog)
  target_compile_definitions(zq_log_bench PRIVATE ZQ_BENCH_HAVE_SPDLOG=1)
endif()
