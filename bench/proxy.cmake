# The relay benchmark runs the loopback fake relay and raw peer of the network tests; its
# direct reference is plain asio.
if(TARGET qln_bench_proxy)
  target_link_libraries(qln_bench_proxy PRIVATE qln_fixtures_net qln::asio)
endif()
