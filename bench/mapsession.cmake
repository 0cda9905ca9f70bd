# The map session benchmark plays the world generator's messages.
if(TARGET qln_bench_mapsession)
  target_link_libraries(qln_bench_mapsession PRIVATE qln_gameserver)
endif()
