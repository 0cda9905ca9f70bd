# With QLN_UNITY each layer library compiles its sources in batches of sixteen and each test
# executable all its sources in one batch, one translation unit each: the standard library,
# abseil, fmt (and gtest) are parsed and their inline functions compiled once per batch instead
# of once per file. The test sources share most of what they include (gtest, the fixtures):
# sixteen of them compile in one batch in about two thirds of the time of two batches of eight. A batch shares file-local names (anonymous namespaces,
# statics), so the sources whose file-local names repeat those of another source of the same
# target compile on their own; the lists below hold their paths below src/ and tests/ without
# ".cpp" (regular expressions). A "redefinition" error in a Unity/unity_N_cxx.cxx file means a
# new source belongs on a list (or a name wants renaming).
set(QLN_UNITY_APART
  game/effect game/gamefeatures
  html/htmlmanager
  map/mapviewqueries map/pathflood gameui/uieffect gameui/uigraph gameui/uithingwidget
  net/proxysession
  # Each handler file of the game protocol has its own feature() and client() helpers.
  "protocol/protocolgame[a-z]+"
  "fwapi/uiwidget(geometry|html|image|states|text|tree)")
set(QLN_UNITY_APART_TESTS
  gameserver/sessionfaults_test
  "game/(glow|lightview|outfitmask)_gl_test"
  "graphics/(framebuffer|painter|shader|text_draw|texturemanager)_test"
  "map/(mapview|mapviewdraw|mapviewweather|tile|tiledraw)_test" map/creatureinformation_gl_test
  net/recording_test
  # Reads the window back through Xlib, whose macros (None, Bool, Status) clash with ordinary names.
  app/demo_test
  fixtures/net/wsserver fixtures/protocol/worldseeds)

# _qln_unity(<target> <folder> <sources> <apart list>): batches for QLN_UNITY.
function(_qln_unity target folder sources apart_list batch)
  if(NOT QLN_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  foreach(source IN LISTS sources)
    foreach(apart IN LISTS apart_list)
      if(source MATCHES "/${folder}/${apart}\\.cpp$")
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# qln_library(<target> DIRS <src folders> [EXCLUDE <regex>] [DEPS ...] [PRIVATE_DEPS ...])
# One library per layer (static; shared with QLN_SHARED); its sources are every .cpp below its
# folders.
function(qln_library target)
  cmake_parse_arguments(A "" "EXCLUDE" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  if(QLN_SHARED)
    add_library(${target} SHARED ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS} qln_warnings)
  if(QLN_SHARED)
    # As from a static library, its private dependencies reach the links of what links it:
    # some tests call them (OpenSSL, Lua) directly.
    foreach(dep IN LISTS A_PRIVATE_DEPS)
      target_link_libraries(${target} INTERFACE "$<LINK_ONLY:${dep}>")
    endforeach()
  endif()
  _qln_unity(${target} src "${sources}" "${QLN_UNITY_APART}" 16)
endfunction()

# qln_test_needs_display(<test source> <out var>): TRUE when the source, or a header of the
# test tree it includes (transitively), includes the GL test fixture, the GL header of the
# graphics layer, SDL or GL itself.
function(qln_test_needs_display source out)
  set(todo ${source})
  set(seen)
  while(todo)
    list(POP_FRONT todo file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(dir ${file} DIRECTORY)
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"](glsupport/gl_fixture\\.h|graphics/gl/gl\\.h|GL/|SDL2/)")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      if(line MATCHES "\"([^\"]+)\"")
        if(EXISTS ${dir}/${CMAKE_MATCH_1})
          list(APPEND todo ${dir}/${CMAKE_MATCH_1})
        elseif(EXISTS ${PROJECT_SOURCE_DIR}/tests/${CMAKE_MATCH_1})
          list(APPEND todo ${PROJECT_SOURCE_DIR}/tests/${CMAKE_MATCH_1})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# qln_test_suite(<folder> LIBS ... [LABELS ...] [EXCLUDE <regex>] [DISPLAY_LIBS ...]):
# GoogleTest executables from tests/<folder>/*.cpp (recursive), named after the folder
# (fwapi -> qln_fwapi_tests), labelled LABELS (default unit).
# With DISPLAY_LIBS the tests that need a display (see qln_test_needs_display) build into a
# second executable, qln_<folder>_gl_tests, labelled gl and linked with DISPLAY_LIBS too, so
# `ctest -L unit` runs the rest without one.
function(qln_test_suite folder)
  cmake_parse_arguments(A "" "EXCLUDE" "LIBS;LABELS;DISPLAY_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  string(REPLACE "/" "_" name ${folder})
  set(display_sources)
  if(A_DISPLAY_LIBS)
    foreach(source IN LISTS sources)
      qln_test_needs_display(${source} needs)
      if(needs)
        list(APPEND display_sources ${source})
      endif()
    endforeach()
    list(REMOVE_ITEM sources ${display_sources})
  endif()
  if(sources)
    _qln_test_executable(qln_${name}_tests "${sources}" "${A_LIBS}" "${A_LABELS}")
  endif()
  if(display_sources)
    _qln_test_executable(qln_${name}_gl_tests "${display_sources}" "${A_LIBS};${A_DISPLAY_LIBS}" gl)
  endif()
endfunction()

# The X clipboard belongs to the display, and every test process shares one display: a
# process that sets it and exits takes the text along. Tests that use the system clipboard
# carry "Clipboard" in their names and run one process at a time under this lock (so does
# every script suite that sets it).
set(QLN_CLIPBOARD_LOCK qln_x_clipboard CACHE INTERNAL "")

function(_qln_uses_clipboard sources out)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^TEST(_F|_P)?\\([^,]+,[^)]*Clipboard")
    if(lines)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_qln_test_executable target sources libs labels)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libs} qln_test_support GTest::gtest GTest::gmock qln_warnings)
  _qln_unity(${target} tests "${sources}" "${QLN_UNITY_APART_TESTS}" 0)
  _qln_uses_clipboard("${sources}" clipboard)
  if(QLN_TEST_SHARDS GREATER 0)
    # A few processes per executable, each running its share of the tests: starting a process
    # (and, for many suites, a window, a GL context and a script state) costs more than most
    # tests.
    set(filter)
    if(clipboard)
      add_test(NAME ${target}.clipboard COMMAND ${target} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
      set_tests_properties(${target}.clipboard PROPERTIES LABELS "${labels}"
        ENVIRONMENT "GTEST_FILTER=*Clipboard*" RESOURCE_LOCK ${QLN_CLIPBOARD_LOCK})
      set(filter ";GTEST_FILTER=-*Clipboard*")
    endif()
    math(EXPR last "${QLN_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}.${shard} COMMAND ${target} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
      set_tests_properties(${target}.${shard} PROPERTIES LABELS "${labels}"
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${QLN_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}${filter}")
    endforeach()
  else()
    # Tests are listed when ctest runs, not after every link: an incremental build relinks
    # many test executables and need not start each of them.
    set(lock)
    if(clipboard)
      set(lock RESOURCE_LOCK ${QLN_CLIPBOARD_LOCK})
    endif()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      PROPERTIES LABELS "${labels}" ${lock}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60)
  endif()
  set_property(GLOBAL APPEND PROPERTY QLN_TEST_EXECUTABLES ${target})
endfunction()

# qln_layer_libraries(<source> <out var>): the layer libraries whose folders the source's
# includes name ("core/...", "ui/...", "fwapi/..."), for targets outside src/ that
# should link no more than the layers they use.
function(qln_layer_libraries source out)
  file(STRINGS ${source} lines REGEX "^#include \"[a-z_]+/")
  set(libs)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^#include \"([a-z_]+)/" _ "${line}")
    set(folder ${CMAKE_MATCH_1})
    if(folder MATCHES "^(core|script)$")
      list(APPEND libs qln_core)
    elseif(folder MATCHES "^(ui|html)$")
      list(APPEND libs qln_ui)
    elseif(folder MATCHES "^(assets|game|map|protocol)$")
      list(APPEND libs qln_game)
    elseif(folder MATCHES "^(platform|graphics|net|sound|fwapi|gameui|api|app)$")
      list(APPEND libs qln_${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
