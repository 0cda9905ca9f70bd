# The soak benchmark plays the world generator's demo island.
if(TARGET qln_bench_soak)
  target_link_libraries(qln_bench_soak PRIVATE qln_gameserver)
endif()
