#include "Products/Kv/Ui/ActLogin.h"

uint32_t ActDlgChooseAcctProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return FrCallBaseProc(record, arg, out);
}
