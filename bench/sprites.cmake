# The sprite benchmark writes its files with the test fixture writers and measures beside
# liblzma and protobuf themselves.
if(TARGET qln_bench_sprites)
  target_link_libraries(qln_bench_sprites PRIVATE qln_fixtures_assets qln_schemas qln::lzma)
endif()
