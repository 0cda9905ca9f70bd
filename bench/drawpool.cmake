# The draw-pool benchmark opens its own OpenGL context.
if(TARGET qln_bench_drawpool)
  target_link_libraries(qln_bench_drawpool PRIVATE qln::sdl2 qln::glew qln::gl)
endif()
