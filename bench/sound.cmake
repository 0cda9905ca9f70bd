# The streaming benchmark decodes beside a plain ov_read loop and makes its file with the encoder.
if(TARGET qln_bench_sound)
  target_sources(qln_bench_sound PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound/oggencoder.cpp)
  target_include_directories(qln_bench_sound PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
  target_link_libraries(qln_bench_sound PRIVATE qln::vorbisenc qln::vorbisfile)
endif()
