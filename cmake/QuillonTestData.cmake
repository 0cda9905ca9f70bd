# Where the public conformance data (PNG test images) lies for the tests and benchmarks:
# QLN_TESTDATA_DIR when given, else "shared/testdata" beside the project's folder or, in a git
# worktree, beside the main checkout. Tests and benchmarks also take QLN_TESTDATA_DIR from the
# environment at run time, and say so clearly when the folder is missing.
set(QLN_TESTDATA_DIR "" CACHE PATH "Public conformance data for the tests and benchmarks")
set(QLN_TESTDATA_PATH "${QLN_TESTDATA_DIR}")
if(NOT QLN_TESTDATA_PATH)
  set(candidates "${PROJECT_SOURCE_DIR}/../shared/testdata")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-common-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE common RESULT_VARIABLE result
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(result EQUAL 0 AND common)
      get_filename_component(main_checkout "${common}" DIRECTORY)
      list(APPEND candidates "${main_checkout}/../shared/testdata")
    endif()
  endif()
  list(GET candidates 0 QLN_TESTDATA_PATH)
  foreach(candidate IN LISTS candidates)
    if(IS_DIRECTORY "${candidate}")
      set(QLN_TESTDATA_PATH "${candidate}")
      break()
    endif()
  endforeach()
  get_filename_component(QLN_TESTDATA_PATH "${QLN_TESTDATA_PATH}" ABSOLUTE)
endif()
