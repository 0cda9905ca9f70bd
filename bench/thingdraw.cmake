# The thing-draw benchmark writes its dat and spr files with the test fixture writers.
if(TARGET qln_bench_thingdraw)
  target_link_libraries(qln_bench_thingdraw PRIVATE qln_fixtures_assets)
endif()
