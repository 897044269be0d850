// The recording fake of every TrdCli message function (it replaces the
// placeholders in this folder's tests): each records its handler record.
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/TrdCli.h"

// Each function passes its own name, the group name "trade" and the record pointer, unread, to one
// shared recorder and returns that recorder's result.
uint32_t TrdCliMsg471(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg471", "trade", record); }
uint32_t TrdCliMsg472(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg472", "trade", record); }
uint32_t TrdCliMsg473(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg473", "trade", record); }
uint32_t TrdCliMsg474(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg474", "trade", record); }
// The name is a literal separate from the identifier, so a copied line with the old string still
// compiles but records its calls under another code.
uint32_t TrdCliMsg475(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg475", "trade", record); }
uint32_t TrdCliMsg476(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg476", "trade", record); }
uint32_t TrdCliMsg477(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg477", "trade", record); }
uint32_t TrdCliMsg478(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg478", "trade", record); }
uint32_t TrdCliMsg479(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg479", "trade", record); }
// The unused second parameter stays because a definition without it would be a different overload,
// leaving the two-parameter function undefined at link time.
uint32_t TrdCliMsg480(const void* record, void*) { return CliFakeRecordHandler("TrdCliMsg480", "trade", record); }
