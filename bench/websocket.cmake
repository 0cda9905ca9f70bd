# The loopback servers and the references of the WebSocket benchmark are plain asio.
if(TARGET qln_bench_websocket)
  target_link_libraries(qln_bench_websocket PRIVATE qln::asio)
endif()
