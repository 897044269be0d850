# Build helpers shared by every folder.
#
# kv_module(<target> [WHOLE] [DEPS <targets...>] [TEST_DEPS <targets...>] [TEST_ENV <VAR=value...>])
#   Builds every .cpp of the calling folder into the static library <target>.
#   WHOLE marks a library whose modules register themselves from static
#   initialisers: everything that links it takes it whole, so no registration
#   is dropped by the linker. If the folder has a Tests/ subfolder, its .cpp
#   files become one GoogleTest executable <target>_tests, run by CTest; if it
#   has a Bench/ subfolder and KV_BENCH is on, its .cpp files become
#   <target>_bench (never run as a test).

set(KV_WARNINGS -Wall -Wextra)
if(KV_WERROR)
  list(APPEND KV_WARNINGS -Werror)
endif()

add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE ${KV_WARNINGS})
target_include_directories(kv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(kv_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
if(KV_SANITIZE)
  target_compile_options(kv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
endif()

# Maps a list of targets to what a consumer links: WHOLE libraries are wrapped
# so they are linked whole-archive.
function(kv_link_items out)
  set(items)
  foreach(dep IN LISTS ARGN)
    set(whole 0)
    if(TARGET ${dep})
      get_target_property(whole ${dep} KV_WHOLE)
    endif()
    if(whole)
      list(APPEND items "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      list(APPEND items ${dep})
    endif()
  endforeach()
  set(${out} ${items} PARENT_SCOPE)
endfunction()

function(kv_module target)
  cmake_parse_arguments(M "WHOLE" "" "DEPS;TEST_DEPS;TEST_ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${srcs})
  set_target_properties(${target} PROPERTIES KV_WHOLE ${M_WHOLE})
  kv_link_items(deps ${M_DEPS})
  target_link_libraries(${target} PUBLIC kv_options ${deps})

  if(KV_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Tests)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp)
    if(tsrcs)
      add_executable(${target}_tests ${tsrcs})
      kv_link_items(self ${target} ${M_TEST_DEPS})
      target_link_libraries(${target}_tests PRIVATE ${self} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target}_tests PRIVATE
        KV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/Tests/data"
        KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
      gtest_discover_tests(${target}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "${M_TEST_ENV}" TIMEOUT 300)
    endif()
  endif()

  if(KV_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Bench)
    file(GLOB bsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Bench/*.cpp)
    if(bsrcs)
      add_executable(${target}_bench ${bsrcs})
      kv_link_items(self ${target})
      target_link_libraries(${target}_bench PRIVATE ${self} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()
endfunction()
