# kv_char_msg_generate(<stubs|placeholder|fake> <target>)
#   Generates one of the character group's units from the calls of the
#   message tables (CharMsgGen.py: the stubs, the character client's
#   placeholders or the tests' recording fake) into the calling directory's
#   build folder and adds it to <target>, which must be made in the same
#   directory scope. The placeholders leave out the functions that
#   Products/Kv/State/ChCliBuilt.txt names (those the client implements).
include_guard(GLOBAL)

function(kv_char_msg_generate kind target)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(generator ${PROJECT_SOURCE_DIR}/Products/Kv/Game/CharMsgGen.py)
  set(tables ${PROJECT_SOURCE_DIR}/Net/Msg/MsgTables.txt)
  set(header ${PROJECT_SOURCE_DIR}/Products/Kv/State/ChCli.h)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/CharMsg_${kind}.cpp)
  set(built)
  if(kind STREQUAL "placeholder")
    set(built ${PROJECT_SOURCE_DIR}/Products/Kv/State/ChCliBuilt.txt)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${generator} ${kind} ${tables} ${header} ${output} ${built}
    DEPENDS ${generator} ${built} ${PROJECT_SOURCE_DIR}/Net/Msg/MsgTablesGen.py ${tables} ${header}
    COMMENT "Generating the character group's ${kind}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
