# The record push benchmark writes its reference on the raw C API.
if(TARGET qln_bench_records)
  target_link_libraries(qln_bench_records PRIVATE qln::lua)
endif()
