# The route benchmark writes its dat file with the test fixture writers.
if(TARGET qln_bench_pathfinding)
  target_link_libraries(qln_bench_pathfinding PRIVATE qln_fixtures_assets)
endif()
