// The login frame (being built).
#include "Products/Kv/Ui/ActFrLogin.h"

uint32_t ActFrLoginProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

void ActFrLoginWithPassword(HFrame loginFrame, const char16_t* password)
{
    if (const HFrame dlg = FrGetChildById(loginFrame, 10 + ACT_DLG_LOGIN))
        FrSendMsg(dlg, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(password), nullptr);
}
