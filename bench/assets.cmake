# The asset benchmark writes its dat file with the test fixture writers.
if(TARGET qln_bench_assets)
  target_link_libraries(qln_bench_assets PRIVATE qln_fixtures_assets)
endif()
