# litehtml (with Gumbo) is the reference the HTML layout passes are measured against.
if(TARGET qln_bench_html_layout)
  find_package(litehtml REQUIRED)
  target_link_libraries(qln_bench_html_layout PRIVATE litehtml-static gumbo)
endif()
