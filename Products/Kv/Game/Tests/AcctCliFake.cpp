// The recording fake of every AcctCli message function (it replaces the
// placeholders in this folder's tests): each records its handler record.
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/AcctCli.h"

// Hands each received account record, codes 4 to 18, to the shared call log under the handler's
// own name and the group name, and returns the logger's result as the handler's. The tests build
// the expected name from the message code, so each literal must match its function's name exactly.
uint32_t AcctCliMsg4(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg4", "account", record); }
uint32_t AcctCliMsg5(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg5", "account", record); }
uint32_t AcctCliMsg6(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg6", "account", record); }
uint32_t AcctCliMsg7(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg7", "account", record); }
uint32_t AcctCliMsg8(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg8", "account", record); }
uint32_t AcctCliMsg9(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg9", "account", record); }
uint32_t AcctCliMsg10(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg10", "account", record); }
uint32_t AcctCliMsg11(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg11", "account", record); }
uint32_t AcctCliMsg12(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg12", "account", record); }
// Gets up to 8 array elements; a count of 9 fails the parse, so nothing is logged.
uint32_t AcctCliMsg13(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg13", "account", record); }
uint32_t AcctCliMsg14(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg14", "account", record); }
uint32_t AcctCliMsg15(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg15", "account", record); }
// Without fields the record is the code alone, widened to 32 bits: wire bytes 16, 0 are logged as
// 10000000.
uint32_t AcctCliMsg16(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg16", "account", record); }
uint32_t AcctCliMsg17(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg17", "account", record); }
// Takes 128 elements at most; 129 never reach it.
uint32_t AcctCliMsg18(const void* record, void*) { return CliFakeRecordHandler("AcctCliMsg18", "account", record); }
