# Every third-party library becomes one imported target named qln::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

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
endforeach()

# The Ogg Vorbis encoder: the sound tests and benchmark make their files with it.
pkg_check_modules(QLN_PC_vorbisenc REQUIRED IMPORTED_TARGET GLOBAL vorbisenc vorbis ogg)
add_library(qln::vorbisenc ALIAS PkgConfig::QLN_PC_vorbisenc)

find_package(absl REQUIRED)
find_package(utf8cpp REQUIRED)

# asio is header-only and standalone (no Boost).
add_library(qln_asio INTERFACE)
target_compile_definitions(qln_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(qln_asio INTERFACE Threads::Threads)
add_library(qln::asio ALIAS qln_asio)
