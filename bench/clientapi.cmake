# The client API benchmark measures bound calls beside hand-written functions on the raw C API.
if(TARGET qln_bench_clientapi)
  target_link_libraries(qln_bench_clientapi PRIVATE qln::lua)
endif()
