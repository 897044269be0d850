# The constant tables: ConstTablesGen.py (with the readers of ConstGen*.py)
# turns the data files Const*.txt of this folder into the table arrays at
# build time; it checks the tables and fails the build with "file:line:
# problem". The generated source is part of products_kv_text. A new data file
# or reader module is picked up by re-running CMake (the globs below).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
file(GLOB KV_CONST_TABLE_DATA CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Const*.txt)
file(GLOB KV_CONST_TABLE_GEN CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ConstTablesGen.py
     ${CMAKE_CURRENT_LIST_DIR}/ConstGen*.py)
list(SORT KV_CONST_TABLE_DATA)
set(KV_CONST_TABLES_CPP ${CMAKE_CURRENT_BINARY_DIR}/ConstTablesData.cpp)
add_custom_command(
  OUTPUT ${KV_CONST_TABLES_CPP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/ConstTablesGen.py ${KV_CONST_TABLES_CPP}
          ${KV_CONST_TABLE_DATA}
  DEPENDS ${KV_CONST_TABLE_GEN} ${KV_CONST_TABLE_DATA}
  COMMENT "Generating the constant tables"
  VERBATIM)
target_sources(products_kv_text PRIVATE ${KV_CONST_TABLES_CPP})
