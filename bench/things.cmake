# The thing benchmark writes its dat file with the test fixture writers.
if(TARGET qln_bench_things)
  target_link_libraries(qln_bench_things PRIVATE qln_fixtures_assets)
endif()
