# Every third-party library becomes one imported target named qln::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# An optimised program links the libraries Debian also ships as static archives (with their
# indexes) into itself: each shared library costs the dynamic loader a mapping, its relocations,
# a RELRO protection and a longer search scope for every symbol looked up after it. Checking
# trees (Debug, sanitizers, shared layers) keep the shared ones, which link faster.
set(qln_static_default OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT QLN_SHARED AND NOT QLN_SANITIZE
   AND NOT QLN_TSAN AND NOT QLN_FUZZ)
  set(qln_static_default ON)
endif()
option(QLN_STATIC_DEPS "Link the third-party libraries that have static archives statically" ${qln_static_default})
if(QLN_STATIC_DEPS)
  # No library the program does not call (GLU, libOpenGL beside libGL), and the program's own
  # relative relocations packed (DT_RELR) and optimised symbol hash tables: less for the
  # dynamic loader to read and apply.
  add_link_options(LINKER:-O1 LINKER:--as-needed LINKER:-z,pack-relative-relocs)
endif()
# The libraries taken from their archives: those only the program itself uses. The others stay
# shared: a shared library the program links or loads uses them too (cpp-httplib OpenSSL and
# zlib, SDL's sound servers lzma, Vorbis and Ogg), so an archived copy would load nothing less
# and split their state in two.
set(qln_static_archives protobuf GLEW re2 inih qrcodegencpp uuid)

# qln_link_static_archives(<imported target> <pkg-config prefix>): the target links the
# archive of each library of the list above, with the archives its static link list adds.
function(qln_link_static_archives target prefix)
  get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT libs)
    return()
  endif()
  set(items)
  foreach(item IN LISTS libs)
    if(item MATCHES "/lib([^/]+)\\.so$" AND CMAKE_MATCH_1 IN_LIST qln_static_archives)
      string(REGEX REPLACE "\\.so$" ".a" archive "${item}")
      if(EXISTS "${archive}")
        set(item "${archive}")
      endif()
    endif()
    list(APPEND items "${item}")
  endforeach()
  foreach(lib IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(lib IN_LIST qln_static_archives AND NOT lib IN_LIST ${prefix}_LIBRARIES)
      find_library(QLN_ARCHIVE_${lib} NAMES lib${lib}.a REQUIRED)
      list(APPEND items ${QLN_ARCHIVE_${lib}})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${items})
endfunction()

foreach(dep IN ITEMS
    "lua:luajit" "physfs:physfs" "zlib:zlib" "vorbisfile:vorbisfile" "ssl:openssl"
    "protobuf:protobuf" "lzma:liblzma" "glew:glew" "gl:gl" "sdl2:sdl2" "openal:openal"
    "httplib:cpp-httplib" "json:nlohmann_json" "fmt:fmt" "inih:inih" "qrcodegen:qrcodegencpp"
    "uuid:uuid" "re2:re2" "x11:x11")
  string(REPLACE ":" ";" parts "${dep}")
  list(GET parts 0 name)
  list(GET parts 1 module)
  pkg_check_modules(QLN_PC_${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  add_library(qln::${name} ALIAS PkgConfig::QLN_PC_${name})
  if(QLN_STATIC_DEPS)
    qln_link_static_archives(PkgConfig::QLN_PC_${name} QLN_PC_${name})
  endif()
endforeach()

# The Ogg Vorbis encoder: the sound tests and benchmark make their files with it.
pkg_check_modules(QLN_PC_vorbisenc REQUIRED IMPORTED_TARGET GLOBAL vorbisenc vorbis ogg)
add_library(qln::vorbisenc ALIAS PkgConfig::QLN_PC_vorbisenc)

find_package(absl REQUIRED)
# Abseil's package names only its shared libraries; each has an archive beside it.
if(QLN_STATIC_DEPS)
  get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    if(NOT target MATCHES "^absl::")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configs)
      get_target_property(location ${target} IMPORTED_LOCATION_${config})
      string(REGEX REPLACE "\\.so[.0-9]*$" ".a" archive "${location}")
      if(EXISTS "${archive}")
        set_target_properties(${target} PROPERTIES IMPORTED_LOCATION_${config} "${archive}")
      endif()
    endforeach()
  endforeach()
endif()
find_package(utf8cpp REQUIRED)

# asio is header-only and standalone (no Boost).
add_library(qln_asio INTERFACE)
target_compile_definitions(qln_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(qln_asio INTERFACE Threads::Threads)
add_library(qln::asio ALIAS qln_asio)
