# The loopback reference of the framing benchmark is plain asio; frames are checksummed with zlib.
if(TARGET qln_bench_framing)
  target_link_libraries(qln_bench_framing PRIVATE qln::asio qln::zlib)
endif()
