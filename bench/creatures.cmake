# The creature benchmark writes its dat, spr and icon files with the test fixture writers.
if(TARGET qln_bench_creatures)
  target_link_libraries(qln_bench_creatures PRIVATE qln_fixtures_assets)
endif()
