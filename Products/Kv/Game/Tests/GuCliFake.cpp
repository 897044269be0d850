// The recording fake of every GuCli message function (it replaces the
// placeholders in this folder's tests): each records its handler record.
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/GuCli.h"

// Stands in for the guild message handlers by turning each call into one CliFakeRecordHandler
// call. A handler passes its own name, the tag "guild" and the untouched record pointer, and
// returns whatever that helper returns. The handlers hold no state and do no decoding, so what is
// kept of a call and how a test reads it back is decided behind CliFakeLog.h. The second parameter
// has no name because no handler here uses it.
uint32_t GuCliMsg268(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg268", "guild", record); }
// The name is spelled out a second time as a string because the helper cannot know which function
// called it. Keep the two in step when adding or copying a line: a string left at the previous
// number compiles, but the call would then be logged under another handler's name.
uint32_t GuCliMsg269(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg269", "guild", record); }
uint32_t GuCliMsg270(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg270", "guild", record); }
uint32_t GuCliMsg271(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg271", "guild", record); }
uint32_t GuCliMsg272(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg272", "guild", record); }
uint32_t GuCliMsg273(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg273", "guild", record); }
uint32_t GuCliMsg274(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg274", "guild", record); }
uint32_t GuCliMsg275(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg275", "guild", record); }
uint32_t GuCliMsg276(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg276", "guild", record); }
uint32_t GuCliMsg277(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg277", "guild", record); }
uint32_t GuCliMsg278(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg278", "guild", record); }
uint32_t GuCliMsg279(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg279", "guild", record); }
uint32_t GuCliMsg280(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg280", "guild", record); }
uint32_t GuCliMsg281(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg281", "guild", record); }
uint32_t GuCliMsg282(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg282", "guild", record); }
uint32_t GuCliMsg283(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg283", "guild", record); }
uint32_t GuCliMsg284(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg284", "guild", record); }
uint32_t GuCliMsg285(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg285", "guild", record); }
uint32_t GuCliMsg286(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg286", "guild", record); }
uint32_t GuCliMsg287(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg287", "guild", record); }
uint32_t GuCliMsg288(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg288", "guild", record); }
uint32_t GuCliMsg289(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg289", "guild", record); }
uint32_t GuCliMsg290(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg290", "guild", record); }
uint32_t GuCliMsg291(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg291", "guild", record); }
uint32_t GuCliMsg292(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg292", "guild", record); }
uint32_t GuCliMsg293(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg293", "guild", record); }
uint32_t GuCliMsg294(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg294", "guild", record); }
uint32_t GuCliMsg295(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg295", "guild", record); }
uint32_t GuCliMsg296(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg296", "guild", record); }
uint32_t GuCliMsg297(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg297", "guild", record); }
// The handlers run from 268 to 298 without a gap. They carry the same names and signatures as the
// real ones, so a program can link this fake or another definition of them, not both; two
// definitions of one function would stop the link.
uint32_t GuCliMsg298(const void* record, void*) { return CliFakeRecordHandler("GuCliMsg298", "guild", record); }
