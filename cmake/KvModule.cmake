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
#
# kv_add_gtest(<executable> [ENVIRONMENT <VAR=value...>])
#   Makes a GoogleTest executable a test of CTest (kv_module does this for
#   every folder's tests). Its cases run in one process, or in a few processes
#   (shards, GoogleTest's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX) when it has
#   more than KV_TEST_CASES_PER_SHARD of them, named <executable>/<shard>;
#   a failure names its case in the test's output. Each case keeps a time
#   limit of its own (TestSupport/KvTestRun.cpp), each shard one of
#   KV_TEST_SHARD_TIMEOUT seconds. The executable's own sources (the tests,
#   their fakes and whatever else it compiles itself) are built unoptimised,
#   with the test framework's precompiled header; the libraries it links keep
#   the build's optimisation.
#
# kv_window_library(<target> [WHOLE] DEPS <targets...> [TEST_LIBS <targets...>]
#                   [TEST_KITS <kits...> | NO_TEST_KITS])
#   A window folder's library (Products/Kv/Windows/*): kv_module(<target>
#   [WHOLE] DEPS ...), whose tests link the windows' test kits (ui_test_kit and
#   windows_test_kit, or TEST_KITS, or none), the library, TEST_LIBS and the
#   libraries every window's tests link (KV_WINDOW_TEST_BASE), in that
#   order, with duplicate symbols allowed: the kits' and the tests' own
#   fakes, linked first, stand in for the real modules.
#
# kv_test_program(<executable> [GLOB <folder>] [SOURCES <files...>] {LIBS <items...> | OF <library>}
#                 [KITS <items...>] [AFTER <items...>] [DEFINES <definitions...>]
#                 [DEPENDS <targets...>] [NO_MAIN] [MULTIPLE_DEFINITIONS])
#   A further test program of a folder, made once every folder is
#   configured (kv_finalize): the .cpp files of GLOB and SOURCES (paths from
#   the folder or absolute), linked with KITS, then LIBS (or what the tests of
#   the library <library> link) with their dependencies (kv_link_items), then
#   AFTER and the test framework (with its main unless NO_MAIN);
#   MULTIPLE_DEFINITIONS lets the first of duplicate symbols (the tests' and
#   kits' fakes) stand in for the others. DEFINES are its compile
#   definitions, DEPENDS targets built before it; then kv_add_gtest.
#
# kv_window_tests(<executable> <subfolder> [SOURCES <files...>] {LIBS <items...> | OF <library>})
#   A window folder's further test program: kv_test_program of the .cpp
#   files of Tests/<subfolder> and SOURCES with LIBS (or OF) and
#   products_kv_shell after them, duplicate symbols allowed as for the
#   folder's own tests.
#
# kv_window_ui_bench(<executable> <source> LIBS <targets...>)
#   A window folder's UI benchmark (with KV_BENCH): <source> (a path from the
#   folder) over the engine's recording fake and the front end's text decoder
#   double, linked with LIBS and everything the windows run on, duplicate
#   symbols allowed so that the benchmark's own stand-ins win.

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

# Tests: how many cases one process runs at most, and the time limits. Each
# process pays its own start under the sanitizers, the fixtures it shares
# between its cases and the leak check of its heap at the end (about a second
# of processor time for most programs): 32 cases keep enough processes to
# fill the processors while halving that cost.
set(KV_TEST_CASES_PER_SHARD 32 CACHE STRING "Test cases run by one test process at most (about)")
set(KV_TEST_SHARD_TIMEOUT 900 CACHE STRING "Seconds one test process may run")
# Test programs are built in batches of sources (CMake's unity build): the
# test framework's macros and the project's headers are compiled once a batch
# instead of once a file, which more than halves the cost of the test sources
# under the sanitizers. Off, each source builds alone (a quicker rebuild after
# editing one test file). The sources listed in cmake/UnitySolo.txt are built
# alone: their file-local names (helpers and fixtures in anonymous namespaces,
# macros) clash with those of a neighbour in their batch. A new test source
# that clashes is either given distinct names or added to that list.
option(KV_UNITY_TESTS "Build each test program's sources in batches" ON)
set(KV_UNITY_TESTS_BATCH 8 CACHE STRING "Sources of a test program built as one batch")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/UnitySolo.txt)
# The folder libraries are built in batches too (about half the cost of their
# sources), in the batches cmake/UnityBatches.txt lists: scripts/unity_batches.py
# packs them so that no two sources of a batch share a file-local name or a
# macro (which could silently merge overloads), and its check runs as a test.
# A source the list does not name is built alone. A clean build gains; a
# rebuild after editing one source compiles its whole batch, hence the option
# (the run command's build turns it on). A batch is one object of the
# archive, linked whole when a program needs any of its functions: the
# sanitized test build leaves it off, since test programs replace single
# library sources with fakes.
option(KV_UNITY_LIBS "Build the folder libraries' sources in the listed batches" OFF)
# With KV_UNITY_LIBS off, the libraries of these folders (and of the folders
# below them) are still built in their batches. These folders' batches link
# into every program of the sanitized build as their single sources do:
#   Base;Core;Services;Net;Engine/Img;Engine/Gr;Engine/Dx;Engine/Dx9;
#   Engine/Services;Host/Gfx;Host/Audio;Products/Kv/Text;Products/Kv/Session;
#   Products/Kv/Shell;Products/Kv/Game;Products/Kv/Windows
# (in the others, tests replace sources with fakes, or a batch calls a
# library that a program linking it does not link). scripts/test.sh does not
# set it: with clang's shared precompiled header a library source's cost is
# its code generation, not its headers, and the batches of those folders
# saved under 1% of the sanitized build (1413 against 1424
# processor-seconds, clean and without ccache).
set(KV_UNITY_LIB_FOLDERS "" CACHE STRING "Folders (paths from the project root) whose libraries are built in batches although KV_UNITY_LIBS is off")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/UnityBatches.txt)

function(kv_unity_batches target)
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE folder)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/UnityBatches.txt lines REGEX "^${folder} ")
  if(NOT lines)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(POP_FRONT words)
    # A batch is named after its first source, so that taking a source out of
    # one batch leaves the others' names (and their cached objects) as they were.
    list(GET words 0 first)
    string(REGEX REPLACE "\\.[a-z]+$" "" group "${first}")
    foreach(src IN LISTS words)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
                                    PROPERTIES UNITY_GROUP "${group}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Turns on the unity build of a test program, its sources listed in
# cmake/UnitySolo.txt built alone.
function(kv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_UNITY_TESTS_BATCH})
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/UnitySolo.txt solo REGEX "^[^#]")
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  foreach(src IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir} OUTPUT_VARIABLE abs)
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    if(rel IN_LIST solo)
      set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# What every test executable shares, built once: the cases' time limit and
# the environment of shards (TestSupport/KvTestRun.cpp), and the precompiled
# header of the test framework and the standard headers the tests use. The
# test sources build unoptimised: with the sanitizers, optimising the test
# macros costs more than half of the whole build, and the libraries under
# test keep their own optimisation level. The executables reuse this library's
# precompiled header, so they are built with its flags (position-independent
# executable code, the same macros of the system headers).
function(kv_test_support)
  add_library(kv_test_support STATIC ${PROJECT_SOURCE_DIR}/TestSupport/KvTestRun.cpp)
  target_link_libraries(kv_test_support PUBLIC kv_options GTest::gtest GTest::gmock)
  set_target_properties(kv_test_support PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(kv_test_support PRIVATE -fPIE)
  # The Host's display library adds a macro of the C library's headers
  # (_REENTRANT) to everything that links the Host, as most tests do: every
  # test executable and the header are built with it.
  target_compile_options(kv_test_support PUBLIC $<TARGET_PROPERTY:PkgConfig::SDL2,INTERFACE_COMPILE_OPTIONS>)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(kv_test_support PRIVATE -O0)
  endif()
  target_precompile_headers(kv_test_support PRIVATE
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string> <thread>
    <vector>)
endfunction()

function(kv_add_gtest exe)
  cmake_parse_arguments(G "" "" "ENVIRONMENT" ${ARGN})
  target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kv_test_support>")
  target_precompile_headers(${exe} REUSE_FROM kv_test_support)
  # Test programs are linked at a fixed address: a process then starts without
  # relocating its own image (about 7% of a sanitized start, paid by every
  # test process and death-test child), and the crash report's symbols still
  # resolve (its module offsets are then the addresses themselves).
  target_link_options(${exe} PRIVATE -no-pie)
  if(KV_UNITY_TESTS)
    kv_unity(${exe})
  endif()
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${exe} PRIVATE -O0)
  endif()

  # The number of cases, counted in the sources known now (parameterised and
  # typed cases count once), sizes the shards.
  get_target_property(srcs ${exe} SOURCES)
  get_target_property(srcdir ${exe} SOURCE_DIR)
  set(cases 0)
  foreach(src IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir})
    if(EXISTS ${src})
      file(STRINGS ${src} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
      list(LENGTH found n)
      math(EXPR cases "${cases} + ${n}")
    endif()
  endforeach()
  math(EXPR shards "(${cases} + ${KV_TEST_CASES_PER_SHARD} - 1) / ${KV_TEST_CASES_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()

  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    if(shards EQUAL 1)
      set(name ${exe})
      set(shard_env)
    else()
      set(name ${exe}/${i})
      set(shard_env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i})
    endif()
    add_test(NAME ${name} COMMAND ${exe})
    set_tests_properties(${name} PROPERTIES
      TIMEOUT ${KV_TEST_SHARD_TIMEOUT}
      # Test oracles run Debian's python3, whose modules scripts/deps.sh installs.
      ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:/usr/bin")
    set(env ${G_ENVIRONMENT} ${shard_env})
    if(env)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    endif()
  endforeach()
endfunction()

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
  # The other libraries are then listed a second time: the closure's order
  # is breadth-first, not a topological one, so a library can come before
  # one that uses it; the linker's second pass over the list resolves such
  # references.
  set(${out} ${items} ${rest} ${rest} PARENT_SCOPE)
endfunction()

# With clang, the folder libraries share one precompiled header of the
# standard library headers most of their sources include (cmake/KvLibPch.cpp
# is its empty source): parsing those headers is about a third of compiling a
# library source. g++ gains about a tenth from it while every compile reads
# its 66 MB header, so a g++ build parses the headers in each source, as
# KV_LIB_PCH off does with either compiler.
option(KV_LIB_PCH "Build the folder libraries with a shared precompiled header (clang)" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KV_LIB_PCH OFF)
endif()
function(kv_lib_pch)
  add_library(kv_lib_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/KvLibPch.cpp)
  target_link_libraries(kv_lib_pch PUBLIC kv_options)
  target_precompile_headers(kv_lib_pch PRIVATE
    <algorithm> <array> <atomic> <cmath> <cstdarg> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <limits> <memory> <mutex> <new> <string> <string_view> <type_traits> <utility> <vector>)
endfunction()
if(KV_LIB_PCH)
  kv_lib_pch()
endif()

function(kv_module target)
  cmake_parse_arguments(M "WHOLE" "" "DEPS;TEST_DEPS;TEST_ENV;BENCH_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${srcs})
  if(KV_UNITY_LIBS)
    kv_unity_batches(${target})
  elseif(KV_UNITY_LIB_FOLDERS)
    cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE folder)
    foreach(listed IN LISTS KV_UNITY_LIB_FOLDERS)
      string(REGEX REPLACE "/+$" "" listed "${listed}")
      string(FIND "${folder}/" "${listed}/" at)
      if(at EQUAL 0)
        kv_unity_batches(${target})
        break()
      endif()
    endforeach()
  endif()
  if(KV_LIB_PCH)
    target_precompile_headers(${target} REUSE_FROM kv_lib_pch)
  endif()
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
    get_target_property(test_link_options ${target} KV_TEST_LINK_OPTIONS)
    if(NOT test_libs)
      set(test_libs ${target} ${test_deps})
    endif()
    kv_link_items(self ${test_libs})

    if(KV_TESTS AND EXISTS ${dir}/Tests)
      file(GLOB tsrcs CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
      if(tsrcs)
        add_executable(${target}_tests ${tsrcs})
        target_link_libraries(${target}_tests PRIVATE ${self} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${target}_tests PRIVATE
          KV_TEST_DATA="${dir}/Tests/data"
          KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
          KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
        if(test_link_options)
          target_link_options(${target}_tests PRIVATE ${test_link_options})
        endif()
        kv_add_gtest(${target}_tests ENVIRONMENT ${test_env})
      endif()
    endif()

    if(KV_BENCH AND EXISTS ${dir}/Bench)
      file(GLOB bsrcs CONFIGURE_DEPENDS ${dir}/Bench/*.cpp)
      if(bsrcs)
        add_executable(${target}_bench ${bsrcs})
        get_target_property(bench_deps ${target} KV_BENCH_DEPS)
        # The reference libraries come with their own dependencies, as the
        # tested libraries do: a batch of one of them may call any library
        # that its folder declares.
        kv_link_items(bench_items ${test_libs} ${bench_deps})
        target_link_libraries(${target}_bench PRIVATE ${bench_items} benchmark::benchmark benchmark::benchmark_main)
        # Benchmarks that make their data with the project's tools find them here.
        target_compile_definitions(${target}_bench PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      endif()
    endif()
  endforeach()

  get_property(programs GLOBAL PROPERTY KV_TEST_PROGRAMS)
  foreach(exe IN LISTS programs)
    foreach(key SOURCES LIBS OF KITS AFTER DEFINES DEPENDS NO_MAIN MULTIPLE_DEFINITIONS)
      get_property(${key} GLOBAL PROPERTY KV_TEST_PROGRAM_${exe}_${key})
    endforeach()
    if(OF)
      get_target_property(LIBS ${OF} KV_TEST_LIBS)
    endif()
    add_executable(${exe} ${SOURCES})
    kv_link_items(items ${LIBS})
    set(main GTest::gtest_main)
    if(NO_MAIN)
      set(main)
    endif()
    target_link_libraries(${exe} PRIVATE ${KITS} ${items} ${AFTER} GTest::gtest GTest::gmock ${main})
    if(MULTIPLE_DEFINITIONS)
      target_link_options(${exe} PRIVATE -Wl,--allow-multiple-definition)
    endif()
    if(DEFINES)
      target_compile_definitions(${exe} PRIVATE ${DEFINES})
    endif()
    if(DEPENDS)
      add_dependencies(${exe} ${DEPENDS})
    endif()
    kv_add_gtest(${exe})
  endforeach()

  get_property(benches GLOBAL PROPERTY KV_WINDOW_UI_BENCHES)
  foreach(exe IN LISTS benches)
    if(NOT TARGET GTest::gtest)
      find_package(GTest REQUIRED)
    endif()
    get_property(src GLOBAL PROPERTY KV_WINDOW_UI_BENCHES_${exe}_SOURCE)
    get_property(libs GLOBAL PROPERTY KV_WINDOW_UI_BENCHES_${exe}_LIBS)
    add_executable(${exe} ${src} ${PROJECT_SOURCE_DIR}/Engine/Controls/Tests/GrFake.cpp
      ${PROJECT_SOURCE_DIR}/Products/Kv/UiCtl/Tests/Kit/UiKitText.cpp)
    kv_link_items(items ${libs} products_kv_windows_controls products_kv_gameview products_kv_uictl products_kv_ui
      products_kv_shell products_kv_session products_kv_game products_kv_composite products_kv_state
      products_kv_content products_kv_text engine_sound engine_model engine_agent engine_map engine_controls engine_gr
      engine_img engine_dx engine_dx9 net_msg base_platform base_rtl host_gfx host)
    target_link_libraries(${exe} PRIVATE kv_options ${items} products_kv_shell products_kv_session host GTest::gtest
      benchmark::benchmark)
    target_link_options(${exe} PRIVATE -Wl,--allow-multiple-definition)
  endforeach()
endfunction()

# What the tests of every window folder link after the folder's own
# libraries (kv_window_library).
set(KV_WINDOW_TEST_BASE products_kv_text products_kv_shell products_kv_session products_kv_game
  products_kv_composite products_kv_state engine_gr engine_dx engine_dx9 host products_kv_shell)

function(kv_window_library target)
  cmake_parse_arguments(W "WHOLE;NO_TEST_KITS" "" "DEPS;TEST_LIBS;TEST_KITS" ${ARGN})
  if(W_WHOLE)
    kv_module(${target} WHOLE DEPS ${W_DEPS})
  else()
    kv_module(${target} DEPS ${W_DEPS})
  endif()
  if(W_NO_TEST_KITS)
    set(kits)
  elseif(W_TEST_KITS)
    set(kits ${W_TEST_KITS})
  else()
    set(kits ui_test_kit windows_test_kit)
  endif()
  set(test_libs ${kits} ${target} ${W_TEST_LIBS} ${KV_WINDOW_TEST_BASE})
  set_target_properties(${target} PROPERTIES
    KV_TEST_LIBS "${test_libs}"
    KV_TEST_LINK_OPTIONS -Wl,--allow-multiple-definition)
endfunction()

function(kv_test_program exe)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "NO_MAIN;MULTIPLE_DEFINITIONS" "GLOB;OF" "SOURCES;LIBS;KITS;AFTER;DEFINES;DEPENDS" ${ARGN})
  set(srcs)
  if(T_GLOB)
    cmake_path(ABSOLUTE_PATH T_GLOB BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    file(GLOB srcs CONFIGURE_DEPENDS ${T_GLOB}/*.cpp)
  endif()
  foreach(src IN LISTS T_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND srcs ${src})
  endforeach()
  set(T_SOURCES ${srcs})
  set_property(GLOBAL APPEND PROPERTY KV_TEST_PROGRAMS ${exe})
  foreach(key SOURCES LIBS OF KITS AFTER DEFINES DEPENDS NO_MAIN MULTIPLE_DEFINITIONS)
    set_property(GLOBAL PROPERTY KV_TEST_PROGRAM_${exe}_${key} ${T_${key}})
  endforeach()
endfunction()

function(kv_window_tests exe subfolder)
  cmake_parse_arguments(W "" "OF" "SOURCES;LIBS" ${ARGN})
  set(of)
  if(W_OF)
    set(of OF ${W_OF})
  endif()
  kv_test_program(${exe} GLOB Tests/${subfolder} SOURCES ${W_SOURCES} LIBS ${W_LIBS} ${of} AFTER products_kv_shell
    MULTIPLE_DEFINITIONS DEFINES KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

function(kv_window_ui_bench exe source)
  if(NOT KV_BENCH)
    return()
  endif()
  cmake_parse_arguments(W "" "" "LIBS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KV_WINDOW_UI_BENCHES ${exe})
  set_property(GLOBAL PROPERTY KV_WINDOW_UI_BENCHES_${exe}_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  set_property(GLOBAL PROPERTY KV_WINDOW_UI_BENCHES_${exe}_LIBS ${W_LIBS})
endfunction()
