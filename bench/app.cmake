# The application benchmark starts quillon and a bare SDL2 + OpenGL program of its own, each
# with the swap-reporting library preloaded.
if(TARGET qln_bench_app AND TARGET quillon)
  add_library(qln_swaphook SHARED ${CMAKE_CURRENT_SOURCE_DIR}/apphook/swaphook.cpp)
  target_link_libraries(qln_swaphook PRIVATE ${CMAKE_DL_LIBS} qln_warnings)
  target_link_libraries(qln_bench_app PRIVATE qln::sdl2 qln::gl)
  add_dependencies(qln_bench_app quillon qln_swaphook)
  target_compile_definitions(qln_bench_app PRIVATE
    QLN_QUILLON="$<TARGET_FILE:quillon>"
    QLN_SWAP_HOOK="$<TARGET_FILE:qln_swaphook>"
    QLN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
endif()
