# The text benchmark lays out the bundled font.
if(TARGET qln_bench_text)
  target_compile_definitions(qln_bench_text PRIVATE QLN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
