# Sources the build generates with the project's Python writers (standard
# library only) instead of keeping their output in the tree.
#
# kv_generated_source(<target> <output> SCRIPT <script> [ARGS <args...>] [INPUTS <files...>])
#   Runs `python3 -B <script> <args...> <build folder>/<output>` and adds the
#   written source to <target> (made in the calling directory). The command is
#   run again when the script or one of INPUTS (every file it reads) changes.
#   -B keeps the writers' byte code out of the source tree.
#
# kv_amat_source(<target> <kind> <output> [PROGRAMS <folder of Tools>])
#   The material data written by Tools/mk_amat.py <kind>, which assembles the
#   programs of Tools/<folder> with Tools/d3dtok.py.
include_guard(GLOBAL)

function(kv_generated_source target output)
  cmake_parse_arguments(G "" "SCRIPT" "ARGS;INPUTS" ${ARGN})
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(path ${CMAKE_CURRENT_BINARY_DIR}/${output})
  add_custom_command(
    OUTPUT ${path}
    COMMAND ${Python3_EXECUTABLE} -B ${G_SCRIPT} ${G_ARGS} ${path}
    DEPENDS ${G_SCRIPT} ${G_INPUTS}
    COMMENT "Generating ${output}"
    VERBATIM)
  target_sources(${target} PRIVATE ${path})
endfunction()

function(kv_amat_source target kind output)
  cmake_parse_arguments(A "" "PROGRAMS" "" ${ARGN})
  set(tools ${PROJECT_SOURCE_DIR}/Tools)
  set(inputs ${tools}/d3dtok.py)
  if(A_PROGRAMS)
    file(GLOB programs CONFIGURE_DEPENDS ${tools}/${A_PROGRAMS}/*)
    list(APPEND inputs ${programs})
  endif()
  kv_generated_source(${target} ${output} SCRIPT ${tools}/mk_amat.py ARGS ${kind} INPUTS ${inputs})
endfunction()
