# Build helpers shared by every folder.
#
# kv_module(<target> [WHOLE] [DEPS <targets...>] [TEST_DEPS <targets...>] [TEST_ENV <VAR=value...>]
#           [BENCH_DEPS <libraries...>])
#   Builds every .cpp of the calling folder into the static library <target>.
#   WHOLE marks a library whose modules register themselves from static
#   initialisers: everything that links it takes it whole, so no registration
#   is dropped by the linker. If the folder has a Tests/ subfolder, its .cpp
#   files become one GoogleTest executable <target>_tests, run by CTest; if it
#   has a Bench/ subfolder and KV_BENCH is on, its .cpp files become
#   <target>_bench (never run as a test), which also links BENCH_DEPS (the
#   reference libraries a benchmark compares against).

set(KV_WARNINGS -Wall -Wextra)
if(KV_WERROR)
  list(APPEND KV_WARNINGS -Werror)
endif()

add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE ${KV_WARNINGS})
target_include_directories(kv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(kv_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
# Frame pointers everywhere: the crash report's stack walk follows them.
target_compile_options(kv_options INTERFACE -fno-omit-frame-pointer)
if(KV_SANITIZE)
  target_compile_options(kv_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_link_options(kv_options INTERFACE -fsanitize=address,undefined)
endif()

# Maps a list of targets to what a program or shared library links: the
# targets and everything they depend on through kv_module DEPS, with WHOLE
# libraries wrapped so they are linked whole-archive, each exactly once.
# (Library-to-library dependencies are plain; only what is finally linked
# takes libraries whole, so no archive is taken whole twice.)
function(kv_link_items out)
  set(seen)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(TARGET ${dep})
      get_target_property(more ${dep} KV_DEPS)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
  endwhile()
  # Whole archives first, then the other libraries in dependency order: a
  # library that a whole archive calls (the Host, system libraries) then
  # always follows every archive that needs it, however the closure was
  # reached.
  set(items)
  set(rest)
  foreach(dep IN LISTS seen)
    set(whole 0)
    if(TARGET ${dep})
      get_target_property(whole ${dep} KV_WHOLE)
    endif()
    if(whole)
      list(APPEND items "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      list(APPEND rest ${dep})
    endif()
  endforeach()
  set(${out} ${items} ${rest} PARENT_SCOPE)
endfunction()

function(kv_module target)
  cmake_parse_arguments(M "WHOLE" "" "DEPS;TEST_DEPS;TEST_ENV;BENCH_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${srcs})
  # A folder library links only the common options: the libraries it uses are
  # recorded and linked, with their own dependencies, by whatever program or
  # shared library finally links it (kv_link_items).
  set_target_properties(${target} PROPERTIES KV_WHOLE "${M_WHOLE}" KV_DEPS "${M_DEPS}")
  target_link_libraries(${target} PUBLIC kv_options)
  # Tests and benchmarks are made once every folder is configured (kv_finalize),
  # when it is known which libraries are linked whole.
  set_target_properties(${target} PROPERTIES
    KV_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
    KV_TEST_DEPS "${M_TEST_DEPS}"
    KV_TEST_ENV "${M_TEST_ENV}"
    KV_BENCH_DEPS "${M_BENCH_DEPS}")
  set_property(GLOBAL APPEND PROPERTY KV_MODULES ${target})
endfunction()

# Makes the test and benchmark executables of every kv_module. A folder may
# set the target property KV_TEST_LIBS to replace what its tests link in
# place of the library itself and its TEST_DEPS.
function(kv_finalize)
  get_property(modules GLOBAL PROPERTY KV_MODULES)
  foreach(target IN LISTS modules)
    get_target_property(dir ${target} KV_DIR)
    get_target_property(test_deps ${target} KV_TEST_DEPS)
    get_target_property(test_env ${target} KV_TEST_ENV)
    get_target_property(test_libs ${target} KV_TEST_LIBS)
    if(NOT test_libs)
      set(test_libs ${target} ${test_deps})
    endif()
    kv_link_items(self ${test_libs})

    if(KV_TESTS AND EXISTS ${dir}/Tests)
      file(GLOB tsrcs CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
      if(tsrcs)
        add_executable(${target}_tests ${tsrcs})
        target_link_libraries(${target}_tests PRIVATE ${self} GTest::gtest GTest::gmock GTest::gtest_main)
        # Test sources build at -O1: the test macros are slow to optimise
        # further (half the build time) and the code under test keeps its own
        # optimisation level.
        if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
          target_compile_options(${target}_tests PRIVATE -O1)
        endif()
        target_compile_definitions(${target}_tests PRIVATE
          KV_TEST_DATA="${dir}/Tests/data"
          KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
          KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
        # Test oracles run Debian's python3, whose modules scripts/deps.sh installs.
        set(test_props TIMEOUT 300 ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:/usr/bin")
        # An empty ENVIRONMENT value would vanish from the list and shift every
        # property after it, so it is passed only when set.
        if(test_env)
          list(PREPEND test_props ENVIRONMENT "${test_env}")
        endif()
        gtest_discover_tests(${target}_tests
          DISCOVERY_MODE PRE_TEST
          DISCOVERY_TIMEOUT 60
          PROPERTIES ${test_props})
      endif()
    endif()

    if(KV_BENCH AND EXISTS ${dir}/Bench)
      file(GLOB bsrcs CONFIGURE_DEPENDS ${dir}/Bench/*.cpp)
      if(bsrcs)
        add_executable(${target}_bench ${bsrcs})
        get_target_property(bench_deps ${target} KV_BENCH_DEPS)
        target_link_libraries(${target}_bench PRIVATE ${self} ${bench_deps} benchmark::benchmark benchmark::benchmark_main)
        # Benchmarks that make their data with the project's tools find them here.
        target_compile_definitions(${target}_bench PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      endif()
    endif()
  endforeach()
endfunction()
