# Precompiled headers (GCC). A translation unit of ours parses about a hundred thousand lines of
# the standard library, abseil and fmt before one line of its own; precompiled once per build,
# they load in a fraction of that time. The layer libraries, the game server, the benchmarks
# and the fixtures share one header, the test executables and their support a second one with
# GoogleTest and GoogleMock. Every sharer compiles with the same code generation options as the
# owner, so GCC accepts the header; -Winvalid-pch (which CMake adds) turns a refused header into
# a warning, and so into an error in CI. Clang (the fuzz build) goes without.
option(QLN_PCH "Precompile the common third-party headers (GCC)" ON)

set(QLN_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <string> <string_view> <thread> <tuple> <unordered_map> <utility> <variant> <vector>
  <absl/container/flat_hash_map.h> <absl/container/flat_hash_set.h> <fmt/format.h>)
set(QLN_PCH_TEST_HEADERS ${QLN_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# The owners of the two headers compile nothing else and define no macros: GCC refuses a header
# built with a macro (ASIO_NO_DEPRECATED, _REENTRANT) that the compilation using it lacks, while
# macros the headers never look at may be added freely by the sharers.
if(QLN_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_package(GTest REQUIRED)
  add_library(qln_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_precompile_headers(qln_pch PRIVATE ${QLN_PCH_HEADERS})
  add_library(qln_pch_tests STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_precompile_headers(qln_pch_tests PRIVATE ${QLN_PCH_TEST_HEADERS})
  # What sets macros the headers look at, the owners take too: the project's warnings
  # (-Wpedantic takes away __cpp_runtime_arrays), threads (_REENTRANT) and GoogleTest's own.
  target_link_libraries(qln_pch PRIVATE qln_warnings)
  target_link_libraries(qln_pch_tests PRIVATE qln_warnings GTest::gtest GTest::gmock)
endif()

# qln_precompile(<target> [TESTS]): gives the target the shared header of the libraries, or
# with TESTS the one of the test executables.
function(qln_precompile target)
  if(NOT TARGET qln_pch)
    return()
  endif()
  cmake_parse_arguments(A "TESTS" "" "" ${ARGN})
  if(A_TESTS)
    target_precompile_headers(${target} REUSE_FROM qln_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM qln_pch)
  endif()
endfunction()
