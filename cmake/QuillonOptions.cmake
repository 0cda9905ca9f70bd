# Warnings and sanitizers, applied per target through qln_warnings.
add_library(qln_warnings INTERFACE)
target_compile_options(qln_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qln_warnings INTERFACE -Wno-maybe-uninitialized)
  # A batch includes its sources, and g++ then takes a class of a source that uses a type of
  # the source's anonymous namespace for one of a header.
  if(QLN_UNITY)
    target_compile_options(qln_warnings INTERFACE -Wno-subobject-linkage)
  endif()
endif()
# CI builds with warnings as errors, so a new warning fails the landing that brings it.
if(QLN_WERROR)
  target_compile_options(qln_warnings INTERFACE -Werror)
endif()

if(QLN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QLN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QLN_FUZZ)
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QLN_LLD)
  add_link_options(-fuse-ld=lld)
endif()
