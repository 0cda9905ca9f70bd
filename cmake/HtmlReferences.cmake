# Gumbo and Modest: the reference HTML parser and selector engine that the HTML tests and the
# HTML benchmark compare against. Nothing else links them.
include_guard(GLOBAL)
pkg_check_modules(QLN_GUMBO REQUIRED IMPORTED_TARGET gumbo)
find_library(QLN_MODEST_LIBRARY modest REQUIRED)
find_path(QLN_MODEST_INCLUDE modest/finder/finder.h REQUIRED)
add_library(qln_html_references INTERFACE)
target_link_libraries(qln_html_references INTERFACE PkgConfig::QLN_GUMBO ${QLN_MODEST_LIBRARY})
target_include_directories(qln_html_references SYSTEM INTERFACE ${QLN_MODEST_INCLUDE})
# modestdocument.h: Modest's parse and finder behind one small class, for tests and benchmark.
target_include_directories(qln_html_references INTERFACE ${PROJECT_SOURCE_DIR}/tests/references)
