# yaml-cpp is the reference the WYML reader is measured against; only this benchmark links it.
find_package(yaml-cpp REQUIRED)
target_link_libraries(qln_bench_wyml PRIVATE yaml-cpp)
