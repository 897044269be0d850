# The message tables: MsgTablesGen.py turns MsgTables.txt into the layout
# arrays of every group at build time (it checks the tables and fails the
# build on a broken layout); the generated source is part of net_msg.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(KV_MSG_TABLES_CPP ${CMAKE_CURRENT_BINARY_DIR}/MsgTablesData.cpp)
add_custom_command(
  OUTPUT ${KV_MSG_TABLES_CPP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/MsgTablesGen.py
          ${CMAKE_CURRENT_LIST_DIR}/MsgTables.txt ${KV_MSG_TABLES_CPP}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/MsgTablesGen.py ${CMAKE_CURRENT_LIST_DIR}/MsgTables.txt
  COMMENT "Generating the message tables"
  VERBATIM)
target_sources(net_msg PRIVATE ${KV_MSG_TABLES_CPP})
