# The PNG benchmark measures the codec beside libpng and libspng.
if(TARGET qln_bench_png)
  pkg_check_modules(bench_png REQUIRED IMPORTED_TARGET libpng spng)
  target_link_libraries(qln_bench_png PRIVATE PkgConfig::bench_png qln::zlib)
  target_compile_definitions(qln_bench_png PRIVATE QLN_TESTDATA_DIR="${QLN_TESTDATA_PATH}")
endif()
