# The HTTP benchmark's servers and reference clients are cpp-httplib's, with the test certificates.
if(TARGET qln_bench_http)
  target_link_libraries(qln_bench_http PRIVATE qln_fixtures_net qln::httplib qln::ssl qln::zlib)
endif()
