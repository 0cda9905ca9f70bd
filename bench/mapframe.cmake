# The map frame benchmark opens its own OpenGL context and writes its scene's dat and spr files
# with the test fixture writers.
if(TARGET qln_bench_mapframe)
  target_link_libraries(qln_bench_mapframe PRIVATE qln::sdl2 qln::glew qln::gl qln_fixtures_assets)
endif()
