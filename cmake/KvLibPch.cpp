// The empty source of the folder libraries' shared precompiled header
// (kv_lib_pch in cmake/KvModule.cmake).
