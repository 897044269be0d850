# Test and benchmark programs a folder makes beside the one kv_module makes
# from its Tests/ (a program of its own, for fakes that cannot share one).
#
# kv_extra_tests(<name> [BENCH] SOURCES <files or globs...> LIBS <targets...>
#                [LINK <items...>] [WRAP <symbols...>] [TOOLS <tools...>])
#   Makes the GoogleTest program <name>, run by CTest (kv_add_gtest), or with
#   BENCH the Google Benchmark program <name>; only when the build makes
#   tests (KV_TESTS) or benchmarks (KV_BENCH). It is made once every folder is
#   configured, when kv_link_items knows every library's dependencies.
#   SOURCES: paths from the calling folder; one holding '*' is a glob.
#   LIBS: the folder libraries linked with their dependencies (kv_link_items).
#   LINK: more items linked after them (a library again, a test helper).
#   WRAP: symbols whose calls are redirected to __wrap_<symbol> (ld --wrap).
#   TOOLS: tool programs built first, whose paths the sources read as
#   KV_<TOOL> ("KV_KVIMG"); every program also has KV_SOURCE_DIR.
include_guard(GLOBAL)

function(kv_extra_tests name)
  cmake_parse_arguments(E "BENCH" "" "SOURCES;LIBS;LINK;WRAP;TOOLS" ${ARGN})
  if((E_BENCH AND NOT KV_BENCH) OR (NOT E_BENCH AND NOT KV_TESTS))
    return()
  endif()
  set(srcs)
  foreach(src IN LISTS E_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    if(src MATCHES "\\*")
      file(GLOB found CONFIGURE_DEPENDS ${src})
      list(APPEND srcs ${found})
    else()
      list(APPEND srcs ${src})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY KV_EXTRA_${name}_SOURCES ${srcs})
  foreach(part BENCH LIBS LINK WRAP TOOLS)
    set_property(GLOBAL PROPERTY KV_EXTRA_${name}_${part} ${E_${part}})
  endforeach()
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL kv_extra_tests_make [[${name}]])")
endfunction()

function(kv_extra_tests_make name)
  foreach(part SOURCES BENCH LIBS LINK WRAP TOOLS)
    get_property(${part} GLOBAL PROPERTY KV_EXTRA_${name}_${part})
  endforeach()
  add_executable(${name} ${SOURCES})
  kv_link_items(libs ${LIBS})
  if(BENCH)
    target_link_libraries(${name} PRIVATE ${libs} ${LINK} benchmark::benchmark benchmark::benchmark_main)
  else()
    target_link_libraries(${name} PRIVATE ${libs} ${LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  foreach(sym IN LISTS WRAP)
    target_link_options(${name} PRIVATE -Wl,--wrap=${sym})
  endforeach()
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(tool IN LISTS TOOLS)
    string(TOUPPER ${tool} macro)
    target_compile_definitions(${name} PRIVATE KV_${macro}="$<TARGET_FILE:${tool}>")
    add_dependencies(${name} ${tool})
  endforeach()
  if(NOT BENCH)
    kv_add_gtest(${name})
  endif()
endfunction()
