# The application benchmark starts quillon (alone and logged in to the demo server) and bare
# SDL2 + OpenGL programs of its own, each with the swap-reporting library preloaded.
if(TARGET qln_bench_app AND TARGET quillon AND TARGET quillon-demoserver)
  add_library(qln_swaphook SHARED ${CMAKE_CURRENT_SOURCE_DIR}/apphook/swaphook.cpp)
  target_link_libraries(qln_swaphook PRIVATE ${CMAKE_DL_LIBS} qln_warnings)
  target_link_libraries(qln_bench_app PRIVATE qln::sdl2 qln::gl)
  add_dependencies(qln_bench_app quillon quillon-demoserver qln_swaphook)
  target_compile_definitions(qln_bench_app PRIVATE
    QLN_QUILLON="$<TARGET_FILE:quillon>"
    QLN_DEMO_SERVER="$<TARGET_FILE:quillon-demoserver>"
    QLN_SWAP_HOOK="$<TARGET_FILE:qln_swaphook>"
    QLN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
endif()
