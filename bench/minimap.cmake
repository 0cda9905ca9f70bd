# The minimap file benchmark compresses the same tile bytes with zlib as its reference.
if(TARGET qln_bench_minimap)
  target_link_libraries(qln_bench_minimap PRIVATE qln::zlib)
endif()
