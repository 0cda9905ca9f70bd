# The Lua benchmark measures the binder beside hand-written functions on the raw C API.
if(TARGET qln_bench_lua)
  target_link_libraries(qln_bench_lua PRIVATE qln::lua)
endif()
